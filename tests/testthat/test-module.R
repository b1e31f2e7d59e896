# The module as R sees it: found by name, stateless between calls, and
# exporting nothing but its routines.

routines <- c("Cdorvcalcodds", "Cdorvnegloglik", "Cpostmean")

test_that("each routine is found by name in the loaded module", {
  for (name in routines) {
    expect_true(is.loaded(name, PACKAGE = "dorvane"), info = name)
    info <- getNativeSymbolInfo(name, PACKAGE = "dorvane")
    expect_identical(info$name, name)
  }
})

test_that("repeated calls in any order give identical results", {
  d <- list(w1 = c(0.4, -2, 3.5, 0, 41), w2 = c(1.2, 0.3, -3, 0, -2))
  par <- c(0.3, 1.5, 0.25, 0.8)
  vprior <- c(1.5, 0.25 * sqrt(1.5 * 0.8), 0.8)
  sigma <- c(1, 0.1, 1.2)
  calls <- list(
    lik = function() c_negloglik(par, sigma, d$w1, d$w2),
    odds = function() c_calcodds(d$w1, d$w2, vprior, sigma, 0.3),
    mean = function() c_postmean(d$w1, d$w2, vprior, sigma, 0.5)
  )
  first <- lapply(calls, function(f) f())
  set.seed(7)
  for (name in sample(rep(names(calls), 20))) {
    expect_identical(calls[[name]](), first[[name]], info = name)
  }
})

test_that("the installed module exports exactly its routines", {
  nm <- Sys.which("nm")
  skip_if(!nzchar(nm), "nm is not available")
  lib <- getLoadedDLLs()[["dorvane"]][["path"]]
  symbols <- system2(nm, c("-D", "--defined-only", shQuote(lib)), stdout = TRUE)
  exported <- sort(sub(".* ", "", symbols))
  expect_identical(exported, routines)
})
