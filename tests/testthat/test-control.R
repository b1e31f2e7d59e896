# The settings object: one place that checks every setting, and the two
# older spellings (a list as control, chunk_size and starts as arguments)
# mean the same fit.

test_that("a list, dorvane_control() and the arguments give the same fit", {
  d <- read.csv(system.file("extdata", "pairs.csv", package = "dorvane"))
  sigma <- c(1, 0.3, 1.5)
  strip <- function(fit) fit[setdiff(names(fit), "call")]
  by_list <- dorvane_fit(d, sigma = sigma, control = list(maxit = 50, reltol = 1e-10), chunk_size = 700, prior = "normal")
  by_object <- dorvane_fit(d, sigma = sigma, control = dorvane_control(maxit = 50, reltol = 1e-10, chunk_size = 700), prior = "normal")
  expect_identical(strip(by_list), strip(by_object))
  expect_identical(by_list$control$chunk_size, 700L)
  expect_null(by_list$chunk_size)
  expect_identical(by_list$control$maxit, 50L)
  starts <- dorvane_fit(d, sigma = sigma, starts = c(0.1, 0.3), prior = "normal")
  expect_identical(starts$starts$p, c(0.1, 0.3))
  expect_identical(starts$control$starts, c(0.1, 0.3))
  # The Newton settings reach the iteration.
  short <- suppressWarnings(dorvane_fit(d, sigma = sigma, control = list(maxit = 1), prior = "normal"))
  expect_identical(short$convergence, 1L)
})

test_that("every setting is checked, naming it", {
  cases <- list(
    list(list(maxit = 2.5), "`control\\$maxit` must be a whole number >= 1, not 2.5"),
    list(list(reltol = -1), "`control\\$reltol` must be positive, not -1"),
    list(list(sufficient_decrease = 1), "`control\\$sufficient_decrease` must lie inside \\(0, 1\\)"),
    list(list(chunk_size = NA_real_), "`control\\$chunk_size` must be finite"),
    list(list(starts = 1.5), "`control\\$starts` must be probabilities"),
    list(list(maxit = 10, tol = 1), "may only hold arguments of dorvane_control\\(\\).*, not tol"),
    list(list(1), "may only hold"),
    list("fast", "`control` must be a list")
  )
  d <- read.csv(system.file("extdata", "pairs.csv", package = "dorvane"))
  for (case in cases) {
    expect_error(dorvane_fit(d, sigma = c(1, 0.3, 1.5), control = case[[1]], prior = "normal"), case[[2]], info = case[[2]])
  }
  expect_error(dorvane_control(mixture_shape_n = 0), "`control\\$mixture_shape_n` must be a whole number")
  expect_error(dorvane_control(mixsqp = list(maxiter = 5)), "`control\\$mixsqp` may only hold settings of mixsqp.*, not maxiter")
  expect_error(dorvane_control(mixsqp = 5), "`control\\$mixsqp` must be a list")
  expect_output(print(dorvane_control()), "chunk_size")
})

# Records the `arg` of every call of the package's function `name` while
# `expr` runs.
arguments_seen <- function(name, arg, expr) {
  seen <- new.env()
  seen$values <- list()
  ns <- asNamespace("dorvane")
  tracer <- bquote(assign("values", c(.(seen)$values, list(get(.(arg)))), envir = .(seen)))
  suppressMessages(trace(name, tracer, print = FALSE, where = ns))
  on.exit(suppressMessages(untrace(name, where = ns)))
  force(expr)
  seen$values
}

test_that("every chunked pass and every inner fit takes the fit's settings", {
  set.seed(3)
  n <- 1500
  se <- log_uniform_ses(n)
  x <- three_part_data(n, 4, r = 0.3)
  cases <- list(
    mixture = function(control) dorvane_fit(x$b1 * se$se1, x$b2 * se$se2, se1 = se$se1, se2 = se$se2, control = control),
    # With `cor` missing the normal prior takes the mixture's estimate.
    normal = function(control) {
      dorvane_fit(x$b1 * se$se1, x$b2 * se$se2, se1 = se$se1, se2 = se$se2, prior = "normal", control = control)
    }
  )
  for (prior in names(cases)) {
    # The chunk size: the passes of the fit (the noise correlation's start
    # among them) and of predict().
    sizes <- arguments_seen("count_chunks", "chunk_size", {
      fit <- suppressWarnings(cases[[prior]](list(chunk_size = 500L)))
      predict(fit)
    })
    expect_gt(length(sizes), 5L)
    expect_true(all(unlist(sizes) == 500L), info = prior)
    # The Newton settings of the normal prior's fits, the mixture's inner
    # fit of the data's shape among them.
    controls <- arguments_seen("normal_fit", "settings", suppressWarnings(cases[[prior]](list(maxit = 3L))))
    expect_true(length(controls) >= 1L)
    expect_true(all(vapply(controls, function(s) s$control$maxit, 0L) == 3L), info = prior)
  }
})

test_that("mixsqp's settings are merged as mixsqp merges them and reach the solver", {
  own <- dorvane_control()$mixsqp
  expect_identical(names(own), names(mixsqp::mixsqp_control_default()))
  expect_identical(own[c("verbose", "tol.svd", "normalize.rows")], list(verbose = FALSE, tol.svd = 0, normalize.rows = FALSE))
  expect_identical(own$convtol.sqp, mixsqp::mixsqp_control_default()$convtol.sqp)
  mine <- dorvane_control(mixsqp = list(maxiter.sqp = 1, tol.svd = 1e-6))$mixsqp
  expect_identical(mine[c("maxiter.sqp", "tol.svd", "normalize.rows")], list(maxiter.sqp = 1, tol.svd = 1e-6, normalize.rows = FALSE))
  # One step is not enough for the mixture's weights: the fit says so
  # (beside mixsqp's own warnings).
  d <- read.csv(system.file("extdata", "pairs.csv", package = "dorvane"))
  fit <- suppressWarnings(dorvane_fit(d, sigma = c(1, 0.3, 1.5), control = list(mixsqp = list(maxiter.sqp = 1))))
  expect_identical(fit$convergence, 1L)
  expect_match(fit$diagnostics, "weights did not converge", all = FALSE)
})

test_that("the garbage budget is process-wide, read when the chunks run", {
  d <- read.csv(system.file("extdata", "pairs.csv", package = "dorvane"))
  state <- dorvane:::garbage_state
  fit_with <- function(budget) {
    old <- options(dorvane.garbage_budget = budget)
    on.exit(options(old))
    state$bytes <- 0
    dorvane_fit(d, sigma = c(1, 0.3, 1.5), prior = "normal")
    state$bytes
  }
  # Any garbage is over a budget of one byte (each chunk collects), none
  # reaches 1 PB.
  expect_identical(fit_with(1), 0)
  expect_gt(fit_with(1e15), 0)
  old <- options(dorvane.garbage_budget = -1)
  on.exit(options(old))
  expect_error(dorvane_fit(d, sigma = c(1, 0.3, 1.5), prior = "normal"), "`options\\(dorvane.garbage_budget\\)` must be a positive")
  options(old)
  # The setting of earlier versions points to the option.
  expect_warning(fit <- dorvane_fit(d, sigma = c(1, 0.3, 1.5), prior = "normal", control = list(garbage_budget = 1)),
    "options\\(dorvane.garbage_budget = 1\\)")
  expect_null(fit$control$garbage_budget)
})

test_that("a fit saved by an earlier version keeps its chunk size and gets the new settings", {
  d <- read.csv(system.file("extdata", "pairs.csv", package = "dorvane"))
  fit <- dorvane_fit(d, sigma = c(1, 0.3, 1.5), prior = "normal")
  old <- fit
  # Then: the chunk size also outside the control (and preferred), a
  # garbage budget, no mixsqp settings.
  control <- unclass(fit$control)
  control <- c(control[setdiff(names(control), c("mixsqp", "mixture_shape_n", "mixture_cor_tol"))], garbage_budget = 2^25)
  old$control <- structure(control, class = "dorvane_control")
  old$chunk_size <- 64L
  checked <- dorvane:::check_fit(old)
  expect_null(checked$chunk_size)
  expect_identical(checked$control$chunk_size, 64L)
  expect_identical(checked$control$mixsqp, dorvane_control()$mixsqp)
  expect_null(checked$control$garbage_budget)
  expect_identical(predict(old), predict(fit))
  expect_identical(coef(update(old, nullweight = 5)), coef(update(fit, nullweight = 5)))
  old$chunk_size <- 0.5
  expect_error(predict(old), "`object\\$chunk_size` must be a whole number")
})
