# The analytic gradient that drives the fit, against central differences
# of the likelihood itself.

test_that("the analytic gradient matches numerical differentiation", {
  sigma <- c(1, 0.3, 1.5)
  d <- simulate_pairs(3000, 0.3, c(4, 1.2, 1), sigma, seed = 21)
  points <- list(
    c(0.3, 4, 0.6, 1),
    c(0.7, 0.5, -0.8, 3),
    c(0.02, 12, 0.95, 0.2)
  )
  for (chunk_size in c(1000L, 32768L)) {
    ev <- dorvane:::new_evaluator(d, sigma, chunk_size = chunk_size)
    for (par in points) {
      got <- ev$evaluate(par)
      expect_equal(got$value, dorvane_negloglik(par, sigma, d$w1, d$w2), tolerance = 1e-12)
      numeric <- vapply(1:4, function(k) {
        h <- 1e-5 * abs(par[k])
        e <- replace(double(4), k, h)
        (dorvane_negloglik(par + e, sigma, d$w1, d$w2) -
          dorvane_negloglik(par - e, sigma, d$w1, d$w2)) / (2 * h)
      }, double(1))
      expect_equal(got$gradient, numeric, tolerance = 1e-6,
        info = paste(c(chunk_size, par), collapse = " "))
    }
  }
})
