# Newton's method with the exact Hessian, within box bounds, on the free
# coordinates of theta.
#
# Each iteration costs one pass over the data (value, gradient and Hessian
# come together). Where the Hessian is not positive definite its
# eigenvalues are reflected and floored (a modified Newton step), so every
# step descends; a backtracking line search on the objective keeps each
# step an improvement, and steps are capped at `max_step` in theta, so a
# nearly flat direction cannot throw the iterate far away. A coordinate at
# a bound whose gradient pushes outwards is held there for the step.
#
# `objective(theta)` returns list(value, gradient, hessian). Convergence:
# the Newton decrement (the predicted decrease) falls below
# `reltol * (1 + |value|)`, or a step no longer changes the value. The
# settings come from dorvane_control().

newton_optimise <- function(theta, free, objective, lower, upper, control) {
  ctrl <- control
  theta <- pmin(pmax(theta, lower), upper)
  current <- objective(theta)
  evaluations <- 1L
  status <- 1L
  iterations <- 0L
  while (iterations < ctrl$maxit) {
    iterations <- iterations + 1L
    g <- current$gradient
    held <- free & ((theta <= lower & g > 0) | (theta >= upper & g < 0))
    move <- free & !held
    if (!any(move)) {
      status <- 0L
      break
    }
    step <- double(length(theta))
    step[move] <- descent_direction(current$hessian[move, move, drop = FALSE], g[move], ctrl$eigen_floor)
    decrement <- -sum(g * step)
    if (decrement <= ctrl$reltol * (1 + abs(current$value))) {
      status <- 0L
      break
    }
    longest <- max(abs(step))
    if (longest > ctrl$max_step) step <- step * (ctrl$max_step / longest)
    accepted <- FALSE
    t <- 1
    for (halving in seq_len(ctrl$halvings)) {
      trial_theta <- pmin(pmax(theta + t * step, lower), upper)
      trial <- objective(trial_theta)
      evaluations <- evaluations + 1L
      change <- sum(g * (trial_theta - theta))
      if (is.finite(trial$value) && trial$value <= current$value + ctrl$sufficient_decrease * change) {
        accepted <- TRUE
        break
      }
      t <- t / 2
    }
    if (!accepted) {
      # No step along a descent direction improves the value: rounding
      # noise at the optimum when the predicted decrease is at the level of
      # the value's own rounding, a failure otherwise.
      status <- if (decrement <= ctrl$flat_tol * (1 + abs(current$value))) 0L else 2L
      break
    }
    unchanged <- trial$value == current$value
    theta <- trial_theta
    current <- trial
    if (unchanged) {
      status <- 0L
      break
    }
  }
  list(theta = theta, value = current$value, state = current, convergence = status,
    message = newton_messages[[status + 1L]], iterations = iterations, evaluations = evaluations)
}

newton_messages <- c(
  "converged",
  "iteration limit reached before convergence (raise control$maxit)",
  "line search failed: no step improved the objective"
)

# The Newton direction -H^-1 g, with H's eigenvalues reflected and floored
# where H is not positive definite.
descent_direction <- function(h, g, floor) {
  h <- (h + t(h)) / 2
  decomposition <- tryCatch(chol(h), error = function(e) NULL)
  if (!is.null(decomposition) && all(is.finite(decomposition))) {
    return(-backsolve(decomposition, forwardsolve(t(decomposition), g)))
  }
  eig <- eigen(h, symmetric = TRUE)
  values <- abs(eig$values)
  values <- pmax(values, floor * max(values, 1e-300))
  -eig$vectors %*% (crossprod(eig$vectors, g) / values)
}
