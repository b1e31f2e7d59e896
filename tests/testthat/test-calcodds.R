# The odds routine through R's .C, against p phi_T / ((1 - p) phi_S + p phi_T).

test_that("probabilities match an independent mixture posterior", {
  skip_if_not_installed("mvtnorm")
  vprior <- c(2, 0.6, 0.9)
  sigma <- c(1, -0.3, 1.4)
  p <- 0.2
  d <- simulate_pairs(3000, p, vprior, sigma, seed = 11)
  x <- cbind(d$w1, d$w2) # w1 is the first coordinate here
  f0 <- mvtnorm::dmvnorm(x, sigma = packed_to_matrix(sigma))
  f1 <- mvtnorm::dmvnorm(x, sigma = packed_to_matrix(vprior + sigma))
  got <- c_calcodds(d$w1, d$w2, vprior, sigma, p)
  expect_equal(got$prob, p * f1 / ((1 - p) * f0 + p * f1), tolerance = 1e-12)
  expect_equal(got$odds, p * f1 / ((1 - p) * f0), tolerance = 1e-12)
})

test_that("documented values and edge cases come through the host", {
  i2 <- c(1, 0, 1)
  got <- c_calcodds(c(0, 2, 60, 1e200, NaN), c(0, 0, 0, 0, 0), i2, i2, 0.5)
  expect_identical(got$prob[1], 1 / 3)
  expect_equal(got$prob[2], exp(1) / (exp(1) + 2), tolerance = 1e-15)
  expect_identical(got$prob[3:4], c(1, 1))
  expect_equal(got$odds[3:4], rep(0.5 * exp(700), 2), tolerance = 1e-15)
  expect_true(is.nan(got$prob[5]) && is.nan(got$odds[5]))
  beyond <- c_calcodds(60, 0, i2, i2, 0.99999)
  expect_identical(beyond$odds, Inf)
  expect_identical(beyond$prob, 1)
  expect_identical(c_calcodds(c(1, 0), c(0, 1), c(2, 0, 0), c(1, 0, 3), 0)$prob, c(0, 0))
})
