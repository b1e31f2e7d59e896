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

test_that("forked evaluators give the serial value, gradient, moments and jobs", {
  skip_on_os("windows") # no fork there: every evaluator is serial
  sigma <- c(1, 0.3, 1.5)
  d <- simulate_pairs(2500, 0.3, c(4, 1.2, 1), sigma, seed = 22)
  serial <- dorvane:::new_evaluator(d, sigma, 1L, chunk_size = 300L)
  forked <- dorvane:::new_evaluator(d, sigma, 2L, chunk_size = 300L)
  on.exit(forked$close())
  expect_equal(serial$moments, c(mean(d$w1^2), mean(d$w1 * d$w2), mean(d$w2^2)), tolerance = 1e-14)
  expect_identical(forked$moments, serial$moments)
  for (par in list(c(0.3, 4, 0.6, 1), c(0.02, 12, -0.95, 0.2))) {
    expect_identical(forked$evaluate(par), serial$evaluate(par))
  }
  # Jobs come back in the order given, however the workers share them.
  expect_identical(forked$map(1:5, function(k, by) k * by, by = 2), as.list((1:5) * 2))
  forked$close()
  forked$close() # closing twice is harmless (the fit closes on exit too)
})
