# The command line end to end: the example data, then broken inputs, each
# a one-line error, a non-zero exit and no files left behind.

run_cli <- function(args) {
  script <- system.file("scripts", "dorvane-fit", package = "dorvane")
  out <- tempfile()
  err <- tempfile()
  status <- withr_env(
    system2(file.path(R.home("bin"), "Rscript"), c(shQuote(script), shQuote(args)),
      stdout = out, stderr = err)
  )
  list(status = status, stdout = readLines(out), stderr = readLines(err))
}

# The child R must find this dorvane wherever the tests installed it.
withr_env <- function(expr) {
  old <- Sys.getenv("R_LIBS", unset = NA)
  Sys.setenv(R_LIBS = paste(.libPaths(), collapse = .Platform$path.sep))
  on.exit(if (is.na(old)) Sys.unsetenv("R_LIBS") else Sys.setenv(R_LIBS = old))
  expr
}

example_csv <- system.file("extdata", "pairs.csv", package = "dorvane")

test_that("the example data give a summary, a posterior CSV and a PNG", {
  dir <- tempfile("cli-")
  dir.create(dir)
  res <- run_cli(c(example_csv, "1", "0.3", "1.5", file.path(dir, "pairs")))
  expect_identical(res$status, 0L)
  expect_true(any(grepl("converged", res$stdout)))
  expect_true(any(grepl("posterior table: .*pairs-posterior.csv", res$stdout)))
  expect_setequal(list.files(dir), c("pairs-posterior.csv", "pairs-plot.png"))
  post <- read.csv(file.path(dir, "pairs-posterior.csv"))
  expect_identical(nrow(post), 2000L)
  expect_named(post, c("w1", "w2", "prob", "odds", "mean1", "mean2", "lfdr",
    "sd1", "sd2", "lfsr1", "lfsr2"))
  fit <- dorvane_fit(read.csv(example_csv), sigma = c(1, 0.3, 1.5))
  expect_equal(post$prob, predict(fit)$prob, tolerance = 1e-12)
  magic <- readBin(file.path(dir, "pairs-plot.png"), "raw", 8)
  expect_identical(magic, as.raw(c(0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a)))
})

test_that("broken input files and arguments fail cleanly", {
  dir <- tempfile("cli-")
  dir.create(dir)
  write_file <- function(name, lines) {
    path <- file.path(dir, name)
    writeLines(lines, path)
    path
  }
  cases <- list(
    list(c(write_file("cols.csv", c("a,b", "1,2", "3,4")), "1", "0", "1"), "no column w1"),
    list(c(write_file("text.csv", c("w1,w2", "1,2", "x,4", "2,2")), "1", "0", "1"), "not numeric"),
    list(c(write_file("na.csv", c("w1,w2", "1,2", "3,", "2,2")), "1", "0", "1"), "row 2"),
    list(c(write_file("ragged.csv", c("w1,w2", "1,2,3,4", "3")), "1", "0", "1"), "cannot read|column|row"),
    list(c(write_file("empty.csv", character(0)), "1", "0", "1"), "cannot read"),
    list(c(file.path(dir, "missing.csv"), "1", "0", "1"), "no such file"),
    list(c(example_csv, "1", "2", "1"), "positive definite"),
    list(c(example_csv, "1", "zero", "1"), "must be numbers"),
    list(c(example_csv, "1", "0", "1", file.path(dir, "nodir", "out")), "does not exist"),
    list(c(example_csv, "1"), "usage")
  )
  inputs <- list.files(dir)
  for (cs in cases) {
    res <- run_cli(c(cs[[1]], if (length(cs[[1]]) == 4L) file.path(dir, "out")))
    label <- paste(basename(cs[[1]]), collapse = " ")
    expect_gt(res$status, 0L, label = label)
    expect_length(res$stderr, 1L)
    expect_match(res$stderr, "^dorvane-fit: ", label = label)
    expect_match(res$stderr, cs[[2]], label = label)
    expect_setequal(list.files(dir), inputs) # nothing written, nothing left over
  }
})
