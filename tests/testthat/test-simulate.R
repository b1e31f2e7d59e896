# dorvane_simulate() and simulate(): draws from the model with the truth
# beside them.

test_that("dorvane_simulate() draws signal from V and noise from sigma, as often as p says", {
  d <- dorvane_simulate(40000, p = 0.25, vprior = c(4, 1.2, 1), sigma = c(1, -0.3, 2), seed = 3)
  expect_named(d, c("w1", "w2", "signal", "theta1", "theta2"))
  expect_identical(d, dorvane_simulate(40000, 0.25, c(4, 1.2, 1), c(1, -0.3, 2), seed = 3))
  # Within four standard errors of the truth (n = 10000 signals, 40000 noises).
  expect_lt(abs(mean(d$signal) - 0.25), 4 * sqrt(0.25 * 0.75 / 40000))
  expect_identical(d$theta1 == 0 & d$theta2 == 0, !d$signal)
  v <- stats::cov(cbind(d$theta1, d$theta2)[d$signal, ])
  expect_equal(c(v[1, 1], v[1, 2], v[2, 2]), c(4, 1.2, 1), tolerance = 0.06)
  noise <- stats::cov(cbind(d$w1 - d$theta1, d$w2 - d$theta2))
  expect_equal(c(noise[1, 1], noise[1, 2], noise[2, 2]), c(1, -0.3, 2), tolerance = 0.05)
})

test_that("a singular V gives signal on a line or in one coordinate, and edge sizes work", {
  # V = [[4, 2], [2, 1]]: theta2 is exactly theta1 / 2.
  line <- dorvane_simulate(500, 0.5, c(4, 2, 1), diag(2), seed = 1)
  expect_identical(line$theta2, line$theta1 / 2)
  # V with v11 = 0: an effect in the second coordinate only.
  only2 <- dorvane_simulate(500, 0.5, matrix(c(0, 0, 0, 9), 2), diag(2), seed = 1)
  expect_true(all(only2$theta1 == 0))
  expect_true(any(only2$theta2 != 0))
  expect_false(any(dorvane_simulate(200, 0, c(4, 1, 1), diag(2), seed = 1)$signal))
  expect_identical(nrow(dorvane_simulate(0, 0.5, c(4, 1, 1), diag(2))), 0L)
  expect_error(dorvane_simulate(10, 0.5, c(4, 3, 1), diag(2)), "`vprior`")
  expect_error(dorvane_simulate(10, 1.5, c(4, 1, 1), diag(2)), "`p`")
  expect_error(dorvane_simulate(2.5, 0.5, c(4, 1, 1), diag(2)), "`n`")
})

test_that("simulate() draws nsim sets of the fit's size, reproducibly with a seed", {
  d <- dorvane_simulate(3000, 0.2, c(4, 1.2, 1), c(1, 0.3, 1.5), seed = 1)
  fit <- dorvane_fit(d, sigma = c(1, 0.3, 1.5), prior = "normal")
  sims <- simulate(fit, nsim = 2, seed = 7)
  expect_length(sims, 2L)
  expect_identical(vapply(sims, nrow, 1L), c(3000L, 3000L))
  expect_named(sims[[1]], c("w1", "w2", "signal", "theta1", "theta2"))
  expect_false(identical(sims[[1]], sims[[2]]))
  expect_identical(simulate(fit, nsim = 2, seed = 7), sims)
  # The draws are the fitted model's: its fit to them is near the fit's own.
  refit <- dorvane_fit(sims[[1]], sigma = c(1, 0.3, 1.5), prior = "normal")
  se <- sqrt(diag(vcov(fit)))
  expect_true(all(abs(coef(refit) - coef(fit)) < 4 * se))
  expect_error(simulate(fit, nsim = 0), "`nsim`")
})

test_that("simulated data carry the fit's names for its columns", {
  sim <- condition_kinds_data(600, seed = 5, effect_sd = 5)$est
  tissues <- tissues_data(600, seed = 5)
  fit <- tissues_fit(tissues)
  drawn <- simulate(fit, nsim = 1, seed = 1)[[1]]
  expect_named(drawn, c("beta_liver", "beta_muscle", "se_liver", "se_muscle", "signal", "theta1", "theta2"))
  expect_identical(drawn$se_muscle, tissues$se_muscle)
  refit <- tissues_fit(drawn)
  expect_named(coef(refit), names(coef(fit)))
  # One column of standard errors for both coordinates stays one column.
  tissues$se_muscle <- tissues$se_liver
  shared_se <- dorvane_fit(data = tissues, w1 = "beta_liver", w2 = "beta_muscle", se1 = "se_liver", se2 = "se_liver",
    cor = 0)
  expect_named(simulate(shared_se, seed = 1)[[1]], c("beta_liver", "beta_muscle", "se_liver", "signal", "theta1",
    "theta2"))
  # Pairs with one sigma, named by a table's columns; unnamed ones as before.
  pairs <- data.frame(liver = sim$b1, muscle = sim$b2)
  named <- dorvane_fit(pairs, sigma = c(1, 0, 1))
  expect_named(simulate(named, seed = 1)[[1]], c("liver", "muscle", "signal", "theta1", "theta2"))
  expect_named(simulate(dorvane_fit(sim, cor = 0), seed = 1)[[1]],
    c("b1", "b2", "se1", "se2", "signal", "theta1", "theta2"))
})
