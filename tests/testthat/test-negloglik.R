# The likelihood routine through R's .C, against an independent evaluation.

test_that("the likelihood matches a mixture of mvtnorm densities", {
  skip_if_not_installed("mvtnorm")
  cases <- list(
    list(par = c(0.1, 2, 0.3, 1.5), sigma = c(1, 0.2, 1.3), n = 500),
    list(par = c(0.6, 0.4, -0.7, 5), sigma = c(2, -0.5, 0.8), n = 2000),
    list(par = c(0.02, 9, 0.95, 9), sigma = c(1, 0, 1), n = 50)
  )
  for (k in seq_along(cases)) {
    cs <- cases[[k]]
    p <- cs$par[1]
    v12 <- sqrt(cs$par[2] * cs$par[4]) * cs$par[3]
    vprior <- c(cs$par[2], v12, cs$par[4])
    d <- simulate_pairs(cs$n, p, vprior, cs$sigma, seed = k)
    # The routine takes w2 as the first coordinate, so (w2, w1) is the pair
    # whose covariance is sigma (or V + sigma).
    x <- cbind(d$w2, d$w1)
    s <- packed_to_matrix(cs$sigma)
    t <- packed_to_matrix(vprior + cs$sigma)
    dens <- (1 - p) * mvtnorm::dmvnorm(x, sigma = s) +
      p * mvtnorm::dmvnorm(x, sigma = t)
    expect_equal(c_negloglik(cs$par, cs$sigma, d$w1, d$w2), -sum(log(dens)),
      tolerance = 1e-12, info = paste("case", k)
    )
  }
})

test_that("the special cases come through the host", {
  expect_special_cases("negloglik")
})
