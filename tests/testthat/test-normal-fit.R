# The normal fit's standard errors.

sigma <- c(1, 0.3, 1.5)
true_v <- c(4, 1.2, 1)

test_that("standard errors are those of a numerically differenced Hessian", {
  d <- dorvane_simulate(2000, 0.2, true_v, sigma, seed = 4)
  fit <- dorvane_fit(d, sigma = sigma, nullweight = 1, prior = "normal")
  loglik <- function(theta) -dorvane_negloglik(dorvane:::theta_to_par(theta), sigma, d$w1, d$w2)
  theta <- dorvane:::par_to_theta(unname(coef(fit)))
  numeric <- solve(-optimHess(theta, loglik))
  expect_equal(unname(fit$theta_vcov), numeric, tolerance = 1e-4)
})
