# Credible intervals and posterior draws from each pair's posterior, a
# mixture of bivariate normals and point masses at zero.

test_that("credible intervals cover the true effects at their level, and hold exact zeros", {
  sim <- condition_kinds_data(4000, seed = 5)
  fit <- dorvane_fit(sim$est, cor = 0)
  for (level in c(0.9, 0.95)) {
    tab <- predict(fit, interval = "credible", level = level)
    expect_true(all(tab$lower1 <= tab$upper1 & tab$lower2 <= tab$upper2))
    covered <- c(mean(sim$th1 >= tab$lower1 & sim$th1 <= tab$upper1), mean(sim$th2 >= tab$lower2 & sim$th2 <= tab$upper2))
    # 4,000 pairs: a binomial standard error below 0.005.
    expect_true(all(abs(covered - level) < 0.03), info = paste(level, paste(covered, collapse = " ")))
  }
  # A null pair's interval ends at exactly zero where the point mass
  # holds the tail's level.
  expect_true(any(tab$lower1 == 0) && any(tab$upper2 == 0))
  # The bounds are in the estimates' units: the same pair given on a
  # scale ten times larger has ten times the bounds.
  big <- sim$est
  big[] <- lapply(big, `*`, 10)
  tab10 <- predict(dorvane_fit(big, cor = 0), interval = "credible", level = 0.95)
  expect_equal(tab10$upper1, 10 * tab$upper1, tolerance = 1e-6)
  expect_error(predict(fit, interval = "credible", level = 1), "`level`")
  expect_error(predict(fit, interval = "prediction"), "`interval`")
})

test_that("posterior draws have the table's means and the point masses' zeros", {
  sim <- condition_kinds_data(300, seed = 6)
  fit <- dorvane_fit(sim$est, cor = 0)
  tab <- predict(fit)
  draws <- dorvane_sample(fit, ndraws = 4000, seed = 1)
  expect_identical(dim(draws$theta1), c(300L, 4000L))
  expect_identical(dorvane_sample(fit, ndraws = 4000, seed = 1), draws)
  # Monte Carlo error of a mean over 4,000 draws: sd / 63.
  expect_true(all(abs(rowMeans(draws$theta1) - tab$mean1) < 5 * tab$sd1 / sqrt(4000) + 1e-12))
  expect_true(all(abs(rowMeans(draws$theta2) - tab$mean2) < 5 * tab$sd2 / sqrt(4000) + 1e-12))
  # Draws are exactly zero in both coordinates with the null's posterior
  # probability, and theta1 = theta2 exactly only under the equal shapes.
  zero <- rowMeans(draws$theta1 == 0 & draws$theta2 == 0)
  # (A probability far below 1 / 4000 may still draw a zero or two.)
  expect_true(all(abs(zero - tab$prob_null) < 5 * sqrt(tab$prob_null * (1 - tab$prob_null) / 4000) + 3 / 4000))
  normal <- dorvane_fit(sim$est, cor = 0, prior = "normal")
  expect_identical(dim(dorvane_sample(normal, 5, newdata = sim$est[1:3, ])$theta2), c(3L, 5L))
})
