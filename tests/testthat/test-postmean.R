# The posterior-mean routine through R's .C; with the odds routine's
# probabilities as weights it gives the mixture posterior mean.

test_that("the special cases come through the host", {
  expect_special_cases("postmean")
})

test_that("weighted by the posterior probability it is the mixture posterior mean", {
  skip_if_not_installed("mvtnorm")
  vprior <- c(1.5, -0.4, 3)
  sigma <- c(0.8, 0.25, 1.1)
  p <- 0.3
  d <- simulate_pairs(1000, p, vprior, sigma, seed = 5)
  x <- cbind(d$w1, d$w2)
  v <- packed_to_matrix(vprior)
  s <- packed_to_matrix(sigma)
  # E[signal | w] = P(signal | w) * V (V + S)^-1 w, written independently.
  f0 <- mvtnorm::dmvnorm(x, sigma = s)
  f1 <- mvtnorm::dmvnorm(x, sigma = v + s)
  prob <- p * f1 / ((1 - p) * f0 + p * f1)
  expected <- prob * t(v %*% solve(v + s) %*% t(x))
  weight <- c_calcodds(d$w1, d$w2, vprior, sigma, p)$prob
  got <- c_postmean(d$w1, d$w2, vprior, sigma, weight)
  expect_equal(unname(got), expected, tolerance = 1e-12)
})
