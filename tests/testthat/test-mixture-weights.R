# The mixture weights: the null penalty as mixsqp's pseudo-row.

mx <- function(name) get(name, envir = asNamespace("dorvane"))

test_that("the null penalty enters the weights as a pseudo-row of weight nullweight - 1", {
  set.seed(4)
  z <- c(stats::rnorm(300), stats::rnorm(60, sd = 2.5))
  comp <- normal_components(c(5, 0, 5))
  md <- mx("mixture_data")(z, 0 * z, 1, 1, 0, c(1, 1))
  for (lambda in c(1, 10)) {
    ll <- mx("mixture_loglik_matrix")(md, comp, extra = 1L)
    w <- mx("mixture_weights")(ll, lambda, dorvane_control()$mixsqp)
    f <- function(p0) sum(log(p0 * exp(ll[1:360, 1]) + (1 - p0) * exp(ll[1:360, 2]))) + (lambda - 1) * log(p0)
    best <- stats::optimize(f, c(1e-6, 1 - 1e-6), maximum = TRUE, tol = 1e-10)
    expect_equal(w$weights[1], best$maximum, tolerance = 1e-5, info = paste("lambda", lambda))
    expect_equal(w$penalized_loglik, f(w$weights[1]), tolerance = 1e-12)
  }
})

test_that("the working-set solve reaches the optimum over the whole grid, strong pairs included", {
  d <- three_part_data(3000, 11)
  d$b1[1:3] <- c(80, -60, 0)
  d$b2[1:3] <- c(0, -70, 90)
  md <- mx("mixture_data")(d$b1, d$b2, 1, 1, 0, c(1, 1))
  grid <- mx("mixture_grid_for")(md, 2)
  expect_gt(nrow(grid), 4L * 8L) # large enough to take the working set
  ll <- mx("mixture_loglik_matrix")(md, grid, extra = 1L)
  lik <- mx("scaled_likelihood")(ll, 10)
  fast <- mx("mixture_weights")(ll, 10, dorvane_control()$mixsqp)
  whole <- mixsqp::mixsqp(lik$matrix, lik$row_weights,
    control = list(verbose = FALSE, tol.svd = 0, normalize.rows = FALSE))
  objective <- function(x) sum(lik$row_weights * log(drop(lik$matrix %*% x)))
  expect_equal(objective(fast$weights), objective(whole$x), tolerance = 1e-9)
  expect_equal(fast$weights, whole$x / sum(whole$x), tolerance = 1e-5)
  # A subset of the columns from the shared scaling equals its own solve.
  cols <- c(1L, which(fast$weights > 0)[-1])
  expect_equal(mx("weights_of_columns")(ll, lik, cols, 10, dorvane_control()$mixsqp)$loglik,
    mx("mixture_weights")(ll[, cols, drop = FALSE], 10, dorvane_control()$mixsqp)$loglik, tolerance = 1e-10)
})

test_that("a working set that cycles still ends at the optimum over every column", {
  # Pure noise with per-pair standard errors: mixsqp zeroes a weight the
  # optimum needs (its zero threshold, applied after each step) and calls
  # that converged, so the set's gradient check brings the column back and
  # the sets alternate (on this seed they did for all 50 rounds).
  set.seed(36)
  n <- 20000
  se <- log_uniform_ses(n)
  se1 <- se$se1
  se2 <- se$se2
  md <- mixture_input(se1 * stats::rnorm(n), se2 * stats::rnorm(n), se1, se2, 0)
  grid <- mx("mixture_grid_for")(md, 2, mx("normal_prior_shape")(md, 10, dorvane_control()))
  lik <- mx("scaled_likelihood")(mx("mixture_loglik_matrix")(md, grid, mx("even_subsample")(n, 5000), extra = 1L), 10)
  control <- dorvane_control()$mixsqp
  sol <- mx("working_set_mixsqp")(lik$matrix, lik$row_weights, control, NULL, seq_len(lik$n))
  expect_lt(sol$rounds, 20L)
  # Settled on a working set: the whole problem (157 columns) took 30
  # times as long as all the set's rounds together.
  expect_false(sol$whole)
  objective <- function(x) sum(lik$row_weights * log(drop(lik$matrix %*% x)))
  whole <- mixsqp::mixsqp(lik$matrix, lik$row_weights, control = control)
  expect_equal(objective(sol$x), objective(whole$x), tolerance = 1e-9)
  # No column would raise the objective (the gradient as mixsqp forms it,
  # with its 1e-8 added to each row's density), and the weights are the
  # solver's kind: exact zeros, none below its threshold.
  w <- lik$row_weights
  gradient <- drop(crossprod(lik$matrix, (w / sum(w)) / (drop(lik$matrix %*% sol$x) + 1e-8)))
  expect_lt(max(gradient), 1 + 1e-6)
  expect_true(all(sol$x == 0 | sol$x >= 1e-8))
  expect_equal(sum(sol$x), 1)
})
