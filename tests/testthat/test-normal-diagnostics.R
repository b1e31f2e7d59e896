# The fit's warnings, naming the parameter and what to do.

sigma <- c(1, 0.3, 1.5)
true_v <- c(4, 1.2, 1)

test_that("problems are warnings naming the parameter and what to do", {
  d <- dorvane_simulate(3000, 0.3, c(4, 2 * 0.99999, 1), sigma, seed = 7)
  expect_warning(fit <- dorvane_fit(d, sigma = sigma, prior = "normal"), "rho is at its upper bound")
  expect_true(is.na(summary(fit)$coefficients["rho", 2]))
  # Intervals still come for every parameter; Wald has none for rho.
  expect_warning(wald <- confint(fit, method = "wald"), "rho has no standard error")
  expect_true(is.na(wald["rho", 1]) && all(is.finite(wald[-3, ])))
  ci <- suppressWarnings(confint(fit, "rho"))
  expect_true(ci[1] < 0.999 && ci[2] == 0.999)
  expect_warning(dorvane_fit(d, sigma = sigma, control = list(maxit = 1), prior = "normal"),
    "did not converge.*raise control\\$maxit")
  tiny <- suppressWarnings(dorvane_fit(d[1:5, ], sigma = sigma, prior = "normal"))
  expect_match(tiny$diagnostics, "only 5 pairs", all = FALSE)
  expect_output(print(fit), "Warning: rho")
  sims <- simulate(fit, nsim = 2, seed = 1)
  expect_length(sims, 2)
  expect_named(sims[[1]], c("w1", "w2", "signal", "theta1", "theta2"))
  expect_identical(nrow(sims[[2]]), 3000L)
})
