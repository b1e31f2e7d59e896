# Profile likelihoods and intervals.

sigma <- c(1, 0.3, 1.5)
true_v <- c(4, 1.2, 1)

test_that("intervals: profile by default, Wald on the transformed scale", {
  d <- read.csv(system.file("extdata", "pairs.csv", package = "dorvane"))
  fit <- dorvane_fit(d, sigma = sigma, prior = "normal")
  profile_ci <- confint(fit)
  wald_ci <- confint(fit, method = "wald")
  expect_identical(dimnames(profile_ci), list(c("p", "v11", "rho", "v22"), c("2.5 %", "97.5 %")))
  est <- coef(fit)
  expect_true(all(profile_ci[, 1] < est & est < profile_ci[, 2]))
  expect_equal(profile_ci, wald_ci, tolerance = 0.1)
  # At its ends the profile has dropped by the chi-squared quantile.
  at_end <- dorvane_fit(d, sigma = sigma, fixed = c(rho = profile_ci["rho", 2]), prior = "normal")
  expect_equal(2 * (fit$penalized_loglik - at_end$penalized_loglik), qchisq(0.95, 1), tolerance = 1e-4)
  expect_identical(rownames(confint(fit, "rho", level = 0.9)), "rho")
  expect_error(confint(fit, "sigma"), "`parm`")
  # A level so small that the profile's drop is below the optimiser's
  # precision: the interval closes on the estimate.
  for (level in c(1e-308, 1e-12)) {
    tiny <- confint(fit, c("p", "rho"), level = level)
    expect_equal(tiny[, 1], est[c("p", "rho")], tolerance = 1e-5, info = format(level))
    expect_equal(tiny[, 2], est[c("p", "rho")], tolerance = 1e-5, info = format(level))
  }
  for (method in list(NA, "x", c("wald", "profile"), 1)) {
    expect_error(confint(fit, method = method), "`method` must be one of \"profile\", \"wald\", not",
      fixed = TRUE, info = format(method))
  }
  pr <- profile(fit, which = "rho", steps = 2)
  expect_identical(nrow(pr), 5L)
  expect_equal(pr$z[3], 0, tolerance = 1e-6)
  # A small coverage check; the full study is in bench/inference.
  covered <- vapply(1:12, function(seed) {
    sim <- dorvane_simulate(2000, 0.2, true_v, sigma, seed = 100 + seed)
    ci <- suppressWarnings(confint(dorvane_fit(sim, sigma = sigma, prior = "normal")))
    ci[, 1] <= c(0.2, 4, 0.6, 1) & c(0.2, 4, 0.6, 1) <= ci[, 2]
  }, logical(4))
  expect_gte(mean(covered), 0.8)
})
