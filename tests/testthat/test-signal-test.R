# The parametric bootstrap test for any signal.

sigma <- c(1, 0.3, 1.5)
true_v <- c(4, 1.2, 1)

noise_pairs <- function(n, seed) {
  set.seed(seed)
  w <- matrix(rnorm(2 * n), ncol = 2) %*% chol(packed_to_matrix(sigma))
  list(w1 = w[, 1], w2 = w[, 2])
}

test_that("the bootstrap test finds signal and is not fooled by noise", {
  d <- dorvane_simulate(1000, 0.2, true_v, sigma, seed = 6)
  test <- dorvane_signal_test(dorvane_fit(d, sigma = sigma, prior = "normal"), B = 19, seed = 1)
  expect_s3_class(test, "htest")
  expect_equal(test$p.value, 1 / 20)
  expect_length(test$boot, 19)
  # The statistic is the fit's own: a fit that did not keep its data gives the same test.
  lean <- dorvane_fit(d, sigma = sigma, prior = "normal", keep_data = FALSE)
  expect_identical(dorvane_signal_test(lean, B = 19, seed = 1)[c("statistic", "p.value", "boot")],
    test[c("statistic", "p.value", "boot")])
  noise <- noise_pairs(1000, 2)
  p_values <- vapply(1:3, function(seed) {
    dorvane_signal_test(suppressWarnings(dorvane_fit(noise, sigma = sigma, prior = "normal")), B = 19, seed = seed)$p.value
  }, double(1))
  expect_true(all(p_values > 0.05))
  skip_on_os("windows")
  expect_identical(dorvane_signal_test(dorvane_fit(d, sigma = sigma, prior = "normal"), B = 4, cores = 2, seed = 1)$parameter, c(B = 4L))
})
