# The posterior-mean routine through R's .C; with the odds routine's
# probabilities as weights it gives the mixture posterior mean.

test_that("documented gain matrices come through the host", {
  got <- c_postmean(1, -1, c(2, 1, 3), c(1, 0.2, 2), 1)
  expect_equal(unname(got[1, ]), c(205, -160) / 339, tolerance = 1e-15)
  expect_true(all(is.nan(c_postmean(1, 1, c(0, 0, 0), c(1, 0, 1), 0))))
  expect_identical(unname(c_postmean(3, 4, c(2, 0, 3), c(1, 0, 1), 0.5)[1, ]), c(1, 1.5))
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
