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
  # Every row of the three case tables, called again and again.
  calls <- list()
  for (routine in c("negloglik", "calcodds", "postmean")) {
    rows <- read_cases(routine)
    for (k in seq_len(nrow(rows))) {
      calls[[paste(routine, rows$case[k])]] <- local({
        routine <- routine
        row <- rows[k, ]
        function() run_case(routine, row)
      })
    }
  }
  first <- lapply(calls, function(f) f())
  set.seed(7)
  for (name in sample(rep(names(calls), 5))) {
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
