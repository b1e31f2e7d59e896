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

test_that("the special cases come through the host", {
  expect_special_cases("calcodds")
})
