# The shared tables of special cases, tests/cases/<routine>.csv (their
# columns are described in tests/cases/cases.h), and each routine called on
# a row through .C, the way the C++ tests call it through dlopen.

read_cases <- function(routine) {
  path <- testthat::test_path("..", "cases", paste0(routine, ".csv"))
  rows <- utils::read.csv(path,
    comment.char = "#", colClasses = "character",
    na.strings = character(), strip.white = TRUE
  )
  stopifnot(nrow(rows) > 0, !anyDuplicated(rows$case))
  rows
}

case_values <- function(text) {
  if (!nzchar(text)) double(0) else as.numeric(strsplit(text, " +")[[1]])
}

# The count passed to the routine; -2^31 is R's NA_integer_.
case_count <- function(row) {
  if (!nzchar(row$n)) return(length(case_values(row$w1)))
  n <- as.numeric(row$n)
  if (n == -2^31) NA_integer_ else as.integer(n)
}

# Outputs start as this value, so elements the routine did not write show.
case_sentinel <- 123456.789

# Cdorvnegloglik, Cdorvcalcodds or Cpostmean on one row: the outputs by
# name, each with the guard elements the routine must leave alone, and how
# many elements of each it writes.
run_case <- function(routine, row) {
  num <- function(column) as.numeric(row[[column]])
  list_of <- function(column) case_values(row[[column]])
  packed <- function(m) c(num(paste0(m, 11)), num(paste0(m, 12)), num(paste0(m, 22)))
  n <- case_count(row)
  w1 <- list_of("w1")
  w2 <- list_of("w2")
  out <- rep(case_sentinel, length(w1) + 2)
  written <- if (is.na(n) || n <= 0) 0L else n
  res <- switch(routine,
    negloglik = .C("Cdorvnegloglik",
      par = c(num("p"), num("v11"), num("rho"), num("v22")),
      sigma = packed("s"), w1 = w1, w2 = w2, n = n, value = case_sentinel,
      NAOK = TRUE, PACKAGE = "dorvane"
    )["value"],
    calcodds = .C("Cdorvcalcodds",
      n = n, w1 = w1, w2 = w2, vprior = packed("v"), sigma = packed("s"),
      pprior = num("p"), prob = out, odds = out,
      NAOK = TRUE, PACKAGE = "dorvane"
    )[c("odds", "prob")],
    postmean = .C("Cpostmean",
      n = n, w1 = w1, w2 = w2, vprior = packed("v"), sigma = packed("s"),
      weight = list_of("weight"), mean1 = out, mean2 = out,
      NAOK = TRUE, PACKAGE = "dorvane"
    )[c("mean1", "mean2")]
  )
  list(outputs = res, written = if (routine == "negloglik") 1L else written)
}

# Whether actual is what the table promises: an expected NaN must be NaN;
# with tolerance 0 the bits must match (the sign of a zero included);
# otherwise the relative difference is at most the tolerance.
case_agrees <- function(actual, expected, tolerance) {
  if (is.nan(expected)) return(is.nan(actual))
  if (is.na(actual)) return(FALSE)
  if (tolerance == 0) {
    return(identical(actual, expected) && identical(1 / actual, 1 / expected))
  }
  if (is.infinite(expected)) return(identical(actual, expected))
  abs(actual - expected) <= tolerance * abs(expected)
}

# Every row of a routine's table through the host: the promised values, and
# nothing written past n.
expect_special_cases <- function(routine) {
  rows <- read_cases(routine)
  for (k in seq_len(nrow(rows))) {
    row <- rows[k, ]
    got <- run_case(routine, row)
    for (name in names(got$outputs)) {
      actual <- got$outputs[[name]]
      info <- paste0(row$case, ": ", name)
      expected <- case_values(row[[name]])
      if (length(expected)) {
        expect_length(expected, got$written)
        tolerance <- as.numeric(row[[paste0(name, "_tolerance")]])
        for (i in seq_along(expected)) {
          expect_true(case_agrees(actual[i], expected[i], tolerance),
            info = sprintf("%s[%d] = %.17g, not %.17g", info, i, actual[i], expected[i])
          )
        }
      }
      beyond <- actual[seq_along(actual) > got$written]
      expect_identical(beyond, rep(case_sentinel, length(beyond)), info = info)
      if (routine == "negloglik") {
        expect_false(identical(actual, case_sentinel), info = info)
      }
    }
  }
}
