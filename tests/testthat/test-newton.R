# Newton's method within box bounds: the optimum inside the box, at a
# bound, from where the Hessian is not positive definite, and its limits.

# f(x) = sum(a (x - m)^2) / 2 + the quartic term c * x1^2 * x2^2, with its
# exact gradient and Hessian.
quartic <- function(m, a = c(1, 1), c = 0) {
  function(x) {
    d <- x - m
    value <- sum(a * d * d) / 2 + c * x[1]^2 * x[2]^2
    gradient <- a * d + c * 2 * x * rev(x)^2
    cross <- 4 * c * x[1] * x[2]
    hessian <- diag(a + 2 * c * rev(x)^2, 2)
    hessian[1, 2] <- hessian[2, 1] <- cross
    list(value = value, gradient = gradient, hessian = hessian)
  }
}

test_that("Newton's method finds the optimum inside the box and holds coordinates at a bound", {
  control <- dorvane_control()
  newton <- function(start, f, lower = c(-10, -10), upper = c(10, 10), free = c(TRUE, TRUE), ctrl = control) {
    dorvane:::newton_optimise(start, free, f, lower, upper, ctrl)
  }
  # A quadratic: one step.
  res <- newton(c(0, 0), quartic(c(2, -1), a = c(3, 0.5)))
  expect_identical(res$convergence, 0L)
  expect_equal(res$theta, c(2, -1), tolerance = 1e-12)
  expect_lte(res$iterations, 2L)
  # The optimum outside the box: held at the bound it pushes against, the
  # other coordinate optimised.
  res <- newton(c(0, 0), quartic(c(5, -1)), upper = c(1, 10))
  expect_identical(res$convergence, 0L)
  expect_identical(res$theta[1], 1)
  expect_equal(res$theta[2], -1, tolerance = 1e-10)
  # A start outside the box is moved into it; a coordinate not free stays.
  res <- newton(c(20, 3), quartic(c(2, -1)), free = c(TRUE, FALSE))
  expect_equal(res$theta, c(2, 3), tolerance = 1e-10)
  # Where the Hessian is indefinite (at (1, 1) with c = 2), every step still
  # descends, and the iterate reaches a minimum.
  f <- quartic(c(1, 0.5), c = 2)
  expect_lt(min(eigen(f(c(1, 1))$hessian, symmetric = TRUE)$values), 0)
  res <- newton(c(1, 1), f)
  expect_identical(res$convergence, 0L)
  expect_lt(res$value, f(c(1, 1))$value)
  expect_lt(max(abs(f(res$theta)$gradient)), 1e-6)
  expect_true(all(eigen(f(res$theta)$hessian, symmetric = TRUE)$values > 0))
  # Too few iterations is said so, with the setting to raise.
  res <- newton(c(1, 1), f, ctrl = utils::modifyList(control, list(maxit = 1L)))
  expect_identical(res$convergence, 1L)
  expect_match(res$message, "maxit")
})
