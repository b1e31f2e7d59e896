# The exact gradient and Hessian that drive the fit and give its standard
# errors, against central differences of the likelihood routine itself.

loglik_in_theta <- function(theta, sigma, d) {
  -dorvane_negloglik(dorvane:::theta_to_par(theta), sigma, d$w1, d$w2)
}

test_that("the gradient and Hessian match numerical differentiation", {
  sigma <- c(1, 0.3, 1.5)
  d <- simulate_pairs(3000, 0.3, c(4, 1.2, 1), sigma, seed = 21)
  units <- dorvane:::standard_units(sigma)
  points <- list(c(0.3, 4, 0.6, 1), c(0.7, 0.5, -0.8, 3), c(0.02, 12, 0.95, 0.2))
  for (chunk_size in c(1000L, 16000L)) {
    ev <- dorvane:::new_evaluator(d, units$scale, units$sigma, 1L, chunk_size)
    for (par in points) {
      info <- paste(c(chunk_size, par), collapse = " ")
      # The evaluator works in standard units; derivatives in theta on the
      # log and atanh scales are the same in any units.
      par_std <- par / c(1, units$scale[1]^2, 1, units$scale[2]^2)
      got <- dorvane:::loglik_derivatives(ev$evaluate(par_std), par_std, units$sigma, 3000)
      shift <- 3000 * sum(log(units$scale))
      expect_equal(got$loglik - shift, -dorvane_negloglik(par, sigma, d$w1, d$w2), tolerance = 1e-12, info = info)
      theta <- dorvane:::par_to_theta(par)
      h <- 1e-5
      numeric_gradient <- vapply(1:4, function(k) {
        e <- replace(double(4), k, h)
        (loglik_in_theta(theta + e, sigma, d) - loglik_in_theta(theta - e, sigma, d)) / (2 * h)
      }, double(1))
      expect_equal(got$gradient, numeric_gradient, tolerance = 1e-6, info = info)
      # The Hessian against differences of the exact gradient.
      gradient_at <- function(th) {
        q <- dorvane:::theta_to_par(th)
        dorvane:::loglik_derivatives(ev$evaluate(q), q, units$sigma, 3000)$gradient
      }
      numeric_hessian <- vapply(1:4, function(k) {
        e <- replace(double(4), k, h)
        (gradient_at(dorvane:::par_to_theta(par_std) + e) - gradient_at(dorvane:::par_to_theta(par_std) - e)) / (2 * h)
      }, double(4))
      expect_equal(got$hessian, numeric_hessian, tolerance = 1e-7, info = info)
    }
  }
})
