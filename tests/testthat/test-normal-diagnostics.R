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


test_that("on pure noise the warnings say weak evidence, never perfectly correlated signal", {
  rho_at_bound <- 0
  for (seed in 1:12) {
    d <- dorvane_simulate(2000, 0, c(0, 0, 0), sigma, seed = seed)
    fit <- suppressWarnings(dorvane_fit(d$w1, d$w2, sigma = sigma, prior = "normal"))
    info <- paste("seed", seed)
    expect_match(fit$diagnostics, "no evidence of signal|evidence of signal is weak|only about",
      all = FALSE, info = info)
    expect_no_match(fit$diagnostics, "perfectly correlated", info = info)
    rho <- grep("^rho is at its", fit$diagnostics, value = TRUE)
    if (length(rho)) expect_match(rho, "rho is not identified", info = info)
    rho_at_bound <- rho_at_bound + length(rho)
  }
  expect_gt(rho_at_bound, 3) # the case that used to claim correlated signal
})

test_that("rho at its bound is a correlated signal only when both coordinates carry signal", {
  strong <- dorvane_simulate(3000, 0.3, c(4, 2 * 0.99999, 1), sigma, seed = 7)
  expect_warning(dorvane_fit(strong, sigma = sigma, prior = "normal"), "rho is at its upper bound.*perfectly correlated")
  # Real signal (the gain over noise is large), but almost none of it in w2.
  faint <- dorvane_simulate(1000, 0.1, c(4, 1.2, 1), sigma, seed = 3)
  expect_warning(fit <- dorvane_fit(faint, sigma = sigma, prior = "normal"), "rho is not identified: .* in w2 is only")
  expect_gt(dorvane:::signal_evidence(fit), 100)
  expect_no_match(fit$diagnostics, "perfectly correlated")
  # The coordinate is named as the data name it.
  tissues <- data.frame(liver = faint$w1, brain = faint$w2)
  expect_warning(dorvane_fit(tissues, sigma = sigma, prior = "normal"), "in brain is only")
})

test_that("the closed-form log-likelihood of pure noise is the compiled likelihood at p = 0", {
  # The signal test's statistic rests on it, in any units.
  for (s in list(sigma, c(4e-6, -1e-6, 1e-6))) {
    d <- dorvane_simulate(1500, 0.1, c(4, 1.2, 1) * s[1], s, seed = 2)
    fit <- suppressWarnings(dorvane_fit(d$w1, d$w2, sigma = s, prior = "normal"))
    compiled <- -dorvane_negloglik(c(0, 1, 0, 1), s, d$w1, d$w2)
    expect_equal(fit$null_loglik, compiled, tolerance = 1e-12)
    expect_identical(dorvane_signal_test(fit, B = 3, seed = 1)$statistic[["LR"]],
      2 * (fit$loglik - fit$null_loglik))
  }
})
