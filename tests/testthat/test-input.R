# Estimates with a standard error each: the fit on their z-scores.

sim_estimates <- function(n = 3000, seed = 3) {
  d <- dorvane_simulate(n, p = 0.2, vprior = c(4, 1.2, 2), sigma = c(1, 0.4, 1), seed = seed)
  se1 <- exp(stats::runif(n, -2, 1))
  se2 <- exp(stats::runif(n, -1, 2))
  data.frame(b1 = d$w1 * se1, b2 = d$w2 * se2, se1 = se1, se2 = se2)
}

test_that("estimates with standard errors fit exactly as their z-scores with Sigma = [[1, r], [r, 1]]", {
  est <- sim_estimates()
  r <- 0.4
  z1 <- est$b1 / est$se1
  z2 <- est$b2 / est$se2
  by_z <- dorvane_fit(z1, z2, sigma = c(1, r, 1), prior = "normal")
  by_se <- dorvane_fit(est$b1, est$b2, se1 = est$se1, se2 = est$se2, cor = r, prior = "normal")
  by_table <- dorvane_fit(est, cor = r, prior = "normal")
  # The log-likelihood is that of the estimates b = z se, as the mixture
  # prior's is, so AIC() compares the two: the z-scores' less log|db/dz|.
  jacobian <- sum(log(est$se1) + log(est$se2))
  for (fit in list(by_se, by_table)) {
    expect_identical(coef(fit), coef(by_z))
    expect_equal(fit$loglik, by_z$loglik - jacobian, tolerance = 1e-14)
    expect_equal(fit$null_loglik, by_z$null_loglik - jacobian, tolerance = 1e-14)
    expect_true(fit$per_pair_se)
  }
  # The mixture's likelihood of the same prior, in its units.
  md <- mixture_input(est$b1, est$b2, est$se1, est$se2, r, "z")
  p <- coef(by_se)[["p"]]
  as_mixture <- dorvane:::mixture_total_loglik(md, normal_components(dorvane:::packed(by_se$vprior)),
    c(1 - p, p), 16000L)
  expect_equal(as_mixture - md$log_jacobian, by_se$loglik, tolerance = 1e-10)
  expect_false(by_z$per_pair_se)
  z_post <- predict(by_z)
  post <- predict(by_se)
  # The same z-scale table, its means and sds under z_ names, the
  # difference of the effects in the estimates' units (not the z-scores').
  same <- setdiff(names(z_post), c("mean_diff", "lfsr_diff"))
  z_named <- ifelse(same %in% c("mean1", "mean2", "sd1", "sd2"), paste0("z_", same), same)
  expect_identical(unname(as.list(post[z_named])), unname(as.list(z_post[same])))
  expect_identical(post$mean1, est$se1 * z_post$mean1)
  expect_identical(post$sd2, est$se2 * z_post$sd2)
  expect_identical(predict(by_table), post)
  # New estimates go through the same standardisation, in either form.
  new <- est[1:5, ]
  want <- unname_rows(per_pair_columns(post[1:5, ]))
  expect_identical(unname_rows(per_pair_columns(predict(by_se, newdata = new))), want)
  expect_identical(per_pair_columns(dorvane_posterior(by_se, new$b1, new$b2, se1 = new$se1, se2 = new$se2)), want)
  # A missing standard error makes its pair missing: a row of NA under
  # na.exclude, the others as they were.
  new$se2[2] <- NA
  gap <- predict(by_se, newdata = new, na.action = na.exclude)
  expect_true(all(is.na(unlist(gap[2, ]))))
  expect_identical(unname_rows(per_pair_columns(gap[-2, ])), want[-2, ], ignore_attr = TRUE)
})

test_that("bad standard errors, correlations and combinations are refused by name", {
  est <- sim_estimates(500)
  fit <- dorvane_fit(est, cor = 0.4, prior = "normal")
  plain <- dorvane_fit(est$b1 / est$se1, est$b2 / est$se2, sigma = c(1, 0.4, 1), prior = "normal")
  b1 <- est$b1
  b2 <- est$b2
  s <- est$se1
  cases <- list(
    list(quote(dorvane_fit(b1, b2, se1 = replace(s, 3, 0), se2 = s, prior = "normal")), "`se1`.*pair 3"),
    list(quote(dorvane_fit(b1, b2, se1 = s, se2 = replace(s, 7, -1), prior = "normal")), "`se2`.*positive"),
    list(quote(dorvane_fit(b1, b2, se1 = replace(s, 2, NA), se2 = s, prior = "normal", na.action = na.fail)),
      "`se1` is missing.*observation 2"),
    list(quote(dorvane_fit(b1, b2, se1 = replace(s, 2, Inf), se2 = s, prior = "normal")), "`se1`"),
    list(quote(dorvane_fit(b1, b2, se1 = s[-1], se2 = s, prior = "normal")), "`se1`.*one value per pair"),
    list(quote(dorvane_fit(b1, b2, se1 = as.character(s), se2 = s, prior = "normal")), "`se1`.*numeric"),
    list(quote(dorvane_fit(b1, b2, se1 = s, prior = "normal")), "`se2` must be given"),
    list(quote(dorvane_fit(b1, b2, se2 = s, prior = "normal")), "`se1` must be given"),
    list(quote(dorvane_fit(b1, b2, se1 = s, se2 = s, cor = 1, prior = "normal")), "`cor`.*inside"),
    list(quote(dorvane_fit(b1, b2, se1 = s, se2 = s, cor = NA, prior = "normal")), "`cor`"),
    list(quote(dorvane_fit(b1, b2, se1 = s, se2 = s, cor = c(0, 0), prior = "normal")), "`cor`"),
    list(quote(dorvane_fit(b1, b2, se1 = s, se2 = s, sigma = c(1, 0, 1), prior = "normal")), "`sigma` must not be given"),
    list(quote(dorvane_fit(est, sigma = c(1, 0, 1), prior = "normal")), "`sigma` must not be given"),
    list(quote(dorvane_fit(b1, b2, prior = "normal")), "`sigma` must be given"),
    list(quote(dorvane_fit(est, se1 = s, prior = "normal")), "`se1` is given twice"),
    list(quote(dorvane_fit(replace(est, "se1", 0), prior = "normal")), "`w1\\$se1`"),
    list(quote(predict(fit, newdata = est[c("b1", "b2")])), "`newdata`.*standard errors"),
    list(quote(dorvane_posterior(fit, b1, b2)), "`w1`.*standard errors"),
    list(quote(dorvane_posterior(plain, b1, b2, se1 = s, se2 = s)), "`se1`.*one `sigma`"),
    list(quote(predict(plain, newdata = est)), "`newdata`.*one `sigma`"),
    list(quote(predict(fit, newdata = replace(est, "se2", -1))), "`newdata\\$se2`")
  )
  for (cs in cases) expect_error(eval(cs[[1]]), cs[[2]], info = deparse(cs[[1]]))
})

test_that("fitted(), residuals() and simulate() are on the estimates' scale, named by the coordinates", {
  est <- sim_estimates(2000, seed = 8)
  fit <- dorvane_fit(est, cor = 0.4, prior = "normal")
  expect_identical(fit$coordinates, c("b1", "b2"))
  post <- predict(fit)
  means <- fitted(fit)
  expect_identical(colnames(means), c("b1", "b2"))
  expect_identical(unname(means), unname(as.matrix(post[c("mean1", "mean2")])))
  expect_equal(residuals(fit) + means, as.matrix(est[c("b1", "b2")]), tolerance = 1e-14, ignore_attr = TRUE)

  # A simulated set refits as the data did: with its standard errors it
  # gives the fit's prior back (z-scores taken for the estimates gave
  # p = 0.39 against the fit's 0.21 here).
  sim <- simulate(fit, seed = 5)[[1]]
  expect_named(sim, c("b1", "b2", "se1", "se2", "signal", "theta1", "theta2"))
  expect_identical(sim$se1, est$se1)
  refit <- dorvane_fit(sim$b1, sim$b2, se1 = sim$se1, se2 = sim$se2, cor = 0.4, prior = "normal")
  se_p <- sqrt(diag(vcov(fit)))[["p"]]
  expect_lt(abs(coef(refit)[["p"]] - coef(fit)[["p"]]), 4 * se_p)
  expect_identical(coef(dorvane_fit(sim, cor = 0.4, prior = "normal")), coef(refit))
  # The signal is on the same scale as the estimates.
  expect_identical(sim$theta1 == 0, !sim$signal)
  expect_gt(stats::cor(sim$theta1[sim$signal], sim$b1[sim$signal]), 0.8)
  expect_error(simulate(dorvane_fit(est, cor = 0.4, keep_data = FALSE, prior = "normal")), "standard errors")
  # The mixture, with the prior on the effects' own scale, alike.
  own <- dorvane_fit(est, cor = 0.4)
  expect_equal(residuals(own) + fitted(own), as.matrix(est[c("b1", "b2")]), tolerance = 1e-14, ignore_attr = TRUE)
  expect_identical(unname(fitted(own)), unname(as.matrix(predict(own)[c("mean1", "mean2")])))
  expect_named(simulate(own, seed = 1)[[1]], c("b1", "b2", "se1", "se2", "signal", "theta1", "theta2"))

  # The coordinates take the names of the columns the data came in.
  pairs <- data.frame(gtex = est$b1 / est$se1, eqtl = est$b2 / est$se2)
  named <- dorvane_fit(pairs, sigma = c(1, 0.4, 1), prior = "normal")
  expect_identical(named$coordinates, c("gtex", "eqtl"))
  expect_identical(colnames(residuals(named)), c("gtex", "eqtl"))
  expect_identical(dorvane_fit(pairs$gtex, pairs$eqtl, sigma = c(1, 0.4, 1), prior = "normal")$coordinates,
    c("w1", "w2"))
})

test_that("an infinite value is the package's own error for either prior, naming the input's row", {
  d <- dorvane_simulate(300, p = 0.2, vprior = c(4, 1.2, 2), sigma = c(1, 0.3, 1.5), seed = 8)[c("w1", "w2")]
  d$w1[3] <- Inf
  d$w2[5] <- -Inf
  with_na <- d
  with_na$w1[1] <- NA
  for (prior in c("mixture", "normal")) {
    expect_error(dorvane_fit(d, sigma = c(1, 0.3, 1.5), prior = prior),
      "`w1` must be finite or missing; observation 3 is Inf", fixed = TRUE, info = prior)
    expect_error(dorvane_fit(with_na, sigma = c(1, 0.3, 1.5), prior = prior),
      "`w1` must be finite or missing; observation 3 is Inf", fixed = TRUE, info = prior)
    expect_error(dorvane_fit(d$w1[-3], d$w2[-3], se1 = rep(1, 299), se2 = rep(2, 299), cor = 0, prior = prior),
      "`w2` must be finite or missing; observation 4 is -Inf", fixed = TRUE, info = prior)
  }
})

test_that("with all standard errors equal, the own-scale table is the one-sigma model's, in the estimates' units", {
  sim <- condition_kinds_data(2000, seed = 9)
  s <- c(0.2, 3)
  b1 <- sim$th1 * s[1] + s[1] * stats::rnorm(2000)
  b2 <- sim$th2 * s[2] + s[2] * stats::rnorm(2000)
  own <- dorvane_fit(b1, b2, se1 = rep(s[1], 2000), se2 = rep(s[2], 2000), cor = 0)
  common <- dorvane_fit(b1, b2, sigma = c(s[1]^2, 0, s[2]^2))
  expect_equal(unname(coef(own)), unname(coef(common)), tolerance = 1e-8)
  by_se <- predict(own, interval = "credible")
  by_sigma <- predict(common, interval = "credible")
  for (col in names(by_sigma)) expect_equal(by_se[[col]], by_sigma[[col]], tolerance = 1e-8, info = col)
  # The z-scale summaries are kept under names that say so.
  expect_equal(by_se$z_mean2, by_sigma$mean2 / s[2], tolerance = 1e-8)
  expect_equal(by_se$z_sd1, by_sigma$sd1 / s[1], tolerance = 1e-8)
  found <- dorvane_discoveries(own, 0.1)
  expect_equal(found$mean1, by_sigma$mean1[as.integer(rownames(found))], tolerance = 1e-8)
})

test_that("columns named in `data` name the coefficients, the print and the columns new data come in", {
  est <- sim_estimates(1500, seed = 9)
  d <- data.frame(gene = paste0("g", seq_len(nrow(est))), beta_liver = est$b1, se_liver = est$se1,
    beta_muscle = est$b2, se_muscle = est$se2)
  fit <- dorvane_fit("beta_liver", "beta_muscle", se1 = "se_liver", se2 = "se_muscle", data = d, cor = 0.4,
    id = "gene")
  plain <- dorvane_fit(est, cor = 0.4)
  expect_named(coef(fit), c("p", "only_beta_liver", "only_beta_muscle", "shared"))
  expect_identical(unname(coef(fit)), unname(coef(plain)))
  expect_output(print(fit), "only beta_muscle")
  expect_identical(generics::tidy(fit)$term, names(coef(fit)))
  expect_identical(colnames(fitted(fit)), c("beta_liver", "beta_muscle"))
  # New data in the user's columns, in any order and among others, give
  # the fit's own table; the standard columns still work.
  own <- predict(fit)
  expect_identical(predict(fit, newdata = d[rev(names(d))], id = "gene"), own)
  expect_identical(predict(fit, newdata = est)[names(own)[-1]], predict(plain)[names(own)[-1]])
  expect_identical(dorvane_posterior(fit, "beta_liver", "beta_muscle", se1 = "se_liver", se2 = "se_muscle",
    data = d, id = "gene"), own)
  expect_error(predict(fit, newdata = d[c("beta_liver", "beta_muscle")]), "`newdata`.*beta_liver, beta_muscle, se_liver")
  # With one noise covariance, alike.
  pairs <- data.frame(other = 1, y = est$b2 / est$se2, x = est$b1 / est$se1)
  common <- dorvane_fit("x", "y", sigma = c(1, 0.4, 1), data = pairs)
  expect_named(coef(common), c("p", "only_x", "only_y", "shared"))
  expect_identical(predict(common, newdata = pairs[c("x", "y")]), predict(common))
  expect_identical(unname(coef(common)), unname(coef(dorvane_fit(pairs$x, pairs$y, sigma = c(1, 0.4, 1)))))
  cases <- list(
    list(quote(dorvane_fit("beta_liver", "nope", se1 = "se_liver", se2 = "se_muscle", data = d)), "`w2` names no column"),
    list(quote(dorvane_fit(d$beta_liver, "beta_muscle", sigma = c(1, 0, 1), data = d)), "`w1` must be the name"),
    list(quote(dorvane_fit("beta_liver", sigma = c(1, 0, 1), data = d)), "`w2` must name a column"),
    list(quote(dorvane_fit("beta_liver", "beta_muscle", sigma = c(1, 0, 1))), "`w1` is a name.*`data`"),
    list(quote(dorvane_fit("gene", "beta_muscle", sigma = c(1, 0, 1), data = d)), "`data\\$gene` must be a numeric"),
    list(quote(dorvane_fit("beta_liver", "beta_muscle", se1 = "se_liver", se2 = "se_muscle", data = 1:3)), "`data` must be")
  )
  for (cs in cases) expect_error(eval(cs[[1]]), cs[[2]], info = deparse(cs[[1]]))
})
