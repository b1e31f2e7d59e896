# The units object: the fit is the same in any units.

sigma <- c(1, 0.3, 1.5)
true_v <- c(4, 1.2, 1)

test_that("the fit is the same in any units", {
  d <- read.csv(system.file("extdata", "pairs.csv", package = "dorvane"))
  ref <- dorvane_fit(d, sigma = sigma, prior = "normal")
  ref_se <- summary(ref)$coefficients[, 2]
  for (c in c(1e-150, 3e-4, 1e4, 1e150)) {
    fit <- dorvane_fit(d$w1 * c, d$w2 * c, sigma = sigma * c^2, prior = "normal")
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
  expect_s3_class(suppressWarnings(dorvane_fit(rnorm(10), rnorm(10), sigma = c(1e200, 1e199, 1e200), prior = "normal")), "dorvane_fit")
  expect_s3_class(dorvane_fit(d$w1 * 1e-85, d$w2 * 1e-85, sigma = diag(2) * 1e-170, prior = "normal"), "dorvane_fit")
  # The routines take covariances as they are: a determinant that
  # overflows is an error naming the argument.
  expect_error(dorvane_negloglik(c(0.2, 1, 0, 1), c(1e200, 1e199, 1e200), 1, 1), "`sigma`.*overflows")
  expect_error(dorvane_odds(1, 1, c(1, 0, 1), diag(2) * 1e-170, 0.2), "`sigma`.*underflows")
})
