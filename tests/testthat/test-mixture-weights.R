# The mixture weights: the null penalty as mixsqp's pseudo-row.

mx <- function(name) get(name, envir = asNamespace("dorvane"))

test_that("the null penalty enters the weights as a pseudo-row of weight nullweight - 1", {
  set.seed(4)
  z <- c(stats::rnorm(300), stats::rnorm(60, sd = 2.5))
  comp <- mx("normal_components")(c(5, 0, 5))
  md <- mx("mixture_data")(z, 0 * z, 1, 1, 0, c(1, 1))
  for (lambda in c(1, 10)) {
    ll <- mx("mixture_loglik_matrix")(md, comp, extra = 1L)
    w <- mx("mixture_weights")(ll, lambda)
    f <- function(p0) sum(log(p0 * exp(ll[1:360, 1]) + (1 - p0) * exp(ll[1:360, 2]))) + (lambda - 1) * log(p0)
    best <- stats::optimize(f, c(1e-6, 1 - 1e-6), maximum = TRUE, tol = 1e-10)
    expect_equal(w$weights[1], best$maximum, tolerance = 1e-5, info = paste("lambda", lambda))
    expect_equal(w$penalized_loglik, f(w$weights[1]), tolerance = 1e-12)
  }
})
