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
  expect_identical(by_list$chunk_size, 700L)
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
  expect_error(dorvane_control(garbage_budget = 0), "`control\\$garbage_budget` must be positive")
  expect_output(print(dorvane_control()), "chunk_size")
})
