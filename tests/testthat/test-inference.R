# What a statistician is told: no signal claimed in noise, the same answers
# in any units, standard errors, intervals, tests and warnings.

sigma <- c(1, 0.3, 1.5)
true_v <- c(4, 1.2, 1)

# Pairs called signal at a Bayesian FDR of 5 %: those whose q-value (the
# mean lfdr of every pair at least as strong) is at most 0.05.
discoveries_at <- function(fit, level = 0.05) {
  lfdr <- sort(predict(fit)$lfdr)
  sum(cumsum(lfdr) / seq_along(lfdr) <= level)
}

noise_pairs <- function(n, seed) {
  set.seed(seed)
  w <- matrix(rnorm(2 * n), ncol = 2) %*% chol(packed_to_matrix(sigma))
  list(w1 = w[, 1], w2 = w[, 2])
}

test_that("pure noise is not called signal", {
  # Seeds on which the plain maximum likelihood ends at p near 1 with a
  # tiny V, calling every pair signal.
  for (seed in c(1, 5, 7)) {
    d <- noise_pairs(1e4, seed)
    plain <- suppressWarnings(dorvane_fit(d, sigma = sigma, nullweight = 1))
    expect_gt(discoveries_at(plain), 1000)
    fit <- suppressWarnings(dorvane_fit(d, sigma = sigma))
    expect_identical(discoveries_at(fit), 0L, info = paste("seed", seed))
    expect_lt(coef(fit)[["p"]], 0.1)
  }
})

test_that("with signal the penalty leaves the discoveries of the true prior", {
  d <- dorvane_simulate(1e4, 0.1, true_v, sigma, seed = 3)
  fit <- dorvane_fit(d, sigma = sigma)
  truth <- c(0.1, 4, 0.6, 1)
  table <- dorvane:::posterior_table(d, dorvane:::known_prior(truth, true_v, sigma))
  lfdr <- sort(table$lfdr)
  ideal <- sum(cumsum(lfdr) / seq_along(lfdr) <= 0.05)
  expect_lt(abs(discoveries_at(fit) / ideal - 1), 0.1)
  expect_true(all(abs(coef(fit) - truth) < 4 * summary(fit)$coefficients[, 2]))
})

test_that("the fit is the same in any units", {
  d <- read.csv(system.file("extdata", "pairs.csv", package = "dorvane"))
  ref <- dorvane_fit(d, sigma = sigma)
  ref_se <- summary(ref)$coefficients[, 2]
  for (c in c(1e-150, 3e-4, 1e4, 1e150)) {
    fit <- dorvane_fit(d$w1 * c, d$w2 * c, sigma = sigma * c^2)
    scale <- c(1, c^2, 1, c^2)
    info <- paste("c =", c)
    expect_equal(coef(fit), coef(ref) * scale, tolerance = 1e-9, info = info)
    expect_equal(summary(fit)$coefficients[, 2], ref_se * scale, tolerance = 1e-6, info = info)
    expect_equal(fit$loglik, ref$loglik - 2 * 2000 * log(c), tolerance = 1e-9, info = info)
    expect_length(fit$diagnostics, 0)
    post <- predict(fit)
    expect_equal(post$prob, predict(ref)$prob, tolerance = 1e-9, info = info)
    expect_equal(post$sd1, predict(ref)$sd1 * c, tolerance = 1e-9, info = info)
  }
  # Scales the old fit refused or got wrong: no internal error, a fit.
  expect_s3_class(suppressWarnings(dorvane_fit(rnorm(10), rnorm(10), sigma = c(1e200, 1e199, 1e200))), "dorvane_fit")
  expect_s3_class(dorvane_fit(d$w1 * 1e-85, d$w2 * 1e-85, sigma = diag(2) * 1e-170), "dorvane_fit")
  # The routines take covariances as they are: a determinant that
  # overflows is an error naming the argument.
  expect_error(dorvane_negloglik(c(0.2, 1, 0, 1), c(1e200, 1e199, 1e200), 1, 1), "`sigma`.*overflows")
  expect_error(dorvane_odds(1, 1, c(1, 0, 1), diag(2) * 1e-170, 0.2), "`sigma`.*underflows")
})

test_that("standard errors are those of a numerically differenced Hessian", {
  d <- dorvane_simulate(2000, 0.2, true_v, sigma, seed = 4)
  fit <- dorvane_fit(d, sigma = sigma, nullweight = 1)
  loglik <- function(theta) -dorvane_negloglik(dorvane:::theta_to_par(theta), sigma, d$w1, d$w2)
  theta <- dorvane:::par_to_theta(unname(coef(fit)))
  numeric <- solve(-optimHess(theta, loglik))
  expect_equal(unname(fit$theta_vcov), numeric, tolerance = 1e-4)
})

test_that("intervals: profile by default, Wald on the transformed scale", {
  d <- read.csv(system.file("extdata", "pairs.csv", package = "dorvane"))
  fit <- dorvane_fit(d, sigma = sigma)
  profile_ci <- confint(fit)
  wald_ci <- confint(fit, method = "wald")
  expect_identical(dimnames(profile_ci), list(c("p", "v11", "rho", "v22"), c("2.5 %", "97.5 %")))
  est <- coef(fit)
  expect_true(all(profile_ci[, 1] < est & est < profile_ci[, 2]))
  expect_equal(profile_ci, wald_ci, tolerance = 0.1)
  # At its ends the profile has dropped by the chi-squared quantile.
  at_end <- dorvane_fit(d, sigma = sigma, fixed = c(rho = profile_ci["rho", 2]))
  expect_equal(2 * (fit$penalized_loglik - at_end$penalized_loglik), qchisq(0.95, 1), tolerance = 1e-4)
  expect_identical(rownames(confint(fit, "rho", level = 0.9)), "rho")
  expect_error(confint(fit, "sigma"), "`parm`")
  pr <- profile(fit, which = "rho", steps = 2)
  expect_identical(nrow(pr), 5L)
  expect_equal(pr$z[3], 0, tolerance = 1e-6)
  # A small coverage check; the full study is in bench/inference.
  covered <- vapply(1:12, function(seed) {
    sim <- dorvane_simulate(2000, 0.2, true_v, sigma, seed = 100 + seed)
    ci <- suppressWarnings(confint(dorvane_fit(sim, sigma = sigma)))
    ci[, 1] <= c(0.2, 4, 0.6, 1) & c(0.2, 4, 0.6, 1) <= ci[, 2]
  }, logical(4))
  expect_gte(mean(covered), 0.8)
})

test_that("anova tests rho = 0 by the likelihood ratio", {
  d <- read.csv(system.file("extdata", "pairs.csv", package = "dorvane"))
  fit <- dorvane_fit(d, sigma = sigma, nullweight = 1)
  fit0 <- dorvane_fit(d, sigma = sigma, nullweight = 1, fixed = c(rho = 0))
  table <- anova(fit0, fit)
  expect_s3_class(table, "anova")
  expect_equal(table$Chisq[2], 55.79, tolerance = 1e-3)
  expect_identical(table$Df[2], 1L)
  expect_equal(table$`Pr(>Chisq)`[2], pchisq(table$Chisq[2], 1, lower.tail = FALSE))
  expect_identical(anova(fit, fit0)$Chisq, table$Chisq)
  other <- dorvane_fit(d, sigma = sigma, nullweight = 1, fixed = c(rho = 0.5, v11 = 3))
  expect_error(anova(other, fit0), "nested")
  expect_error(anova(fit0, dorvane_fit(d, sigma = sigma)), "nullweight")
  expect_error(anova(fit), "at least one more fit")
})

test_that("the bootstrap test finds signal and is not fooled by noise", {
  d <- dorvane_simulate(1000, 0.2, true_v, sigma, seed = 6)
  test <- dorvane_signal_test(dorvane_fit(d, sigma = sigma), B = 19, seed = 1)
  expect_s3_class(test, "htest")
  expect_equal(test$p.value, 1 / 20)
  expect_length(test$boot, 19)
  noise <- noise_pairs(1000, 2)
  p_values <- vapply(1:3, function(seed) {
    dorvane_signal_test(suppressWarnings(dorvane_fit(noise, sigma = sigma)), B = 19, seed = seed)$p.value
  }, double(1))
  expect_true(all(p_values > 0.05))
  skip_on_os("windows")
  expect_identical(dorvane_signal_test(dorvane_fit(d, sigma = sigma), B = 4, cores = 2, seed = 1)$parameter, c(B = 4L))
})

test_that("problems are warnings naming the parameter and what to do", {
  d <- dorvane_simulate(3000, 0.3, c(4, 2 * 0.99999, 1), sigma, seed = 7)
  expect_warning(fit <- dorvane_fit(d, sigma = sigma), "rho is at its upper bound")
  expect_true(is.na(summary(fit)$coefficients["rho", 2]))
  # Intervals still come for every parameter; Wald has none for rho.
  expect_warning(wald <- confint(fit, method = "wald"), "rho has no standard error")
  expect_true(is.na(wald["rho", 1]) && all(is.finite(wald[-3, ])))
  ci <- suppressWarnings(confint(fit, "rho"))
  expect_true(ci[1] < 0.999 && ci[2] == 0.999)
  expect_warning(dorvane_fit(d, sigma = sigma, control = list(maxit = 1)),
    "did not converge.*raise control\\$maxit")
  tiny <- suppressWarnings(dorvane_fit(d[1:5, ], sigma = sigma))
  expect_match(tiny$diagnostics, "only 5 pairs", all = FALSE)
  expect_output(print(fit), "Warning: rho")
  sims <- simulate(fit, nsim = 2, seed = 1)
  expect_length(sims, 2)
  expect_named(sims[[1]], c("w1", "w2", "signal", "theta1", "theta2"))
  expect_identical(nrow(sims[[2]]), 3000L)
})
