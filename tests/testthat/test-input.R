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
  for (fit in list(by_se, by_table)) {
    expect_identical(coef(fit), coef(by_z))
    expect_identical(fit$loglik, by_z$loglik)
    expect_true(fit$per_pair_se)
  }
  expect_false(by_z$per_pair_se)
  z_post <- predict(by_z)
  post <- predict(by_se)
  expect_identical(post[names(z_post)], z_post)
  expect_identical(post$effect_mean1, est$se1 * z_post$mean1)
  expect_identical(post$effect_sd2, est$se2 * z_post$sd2)
  expect_identical(predict(by_table), post)
  # New estimates go through the same standardisation, in either form.
  new <- est[1:5, ]
  want <- unname_rows(per_pair_columns(post[1:5, ]))
  expect_identical(unname_rows(per_pair_columns(predict(by_se, newdata = new))), want)
  expect_identical(per_pair_columns(dorvane_posterior(by_se, new$b1, new$b2, se1 = new$se1, se2 = new$se2)), want)
  # A missing standard error in new data gives NaN in its row only.
  new$se2[2] <- NA
  gap <- predict(by_se, newdata = new)
  expect_true(is.na(gap$prob[2]))
  expect_true(all(is.finite(gap$prob[-2])))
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
    list(quote(dorvane_fit(b1, b2, se1 = replace(s, 2, NA), se2 = s, prior = "normal")), "`se1`.*pair 2"),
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
