# The command line's input: compressed files, standard input, pipes and
# TSV files read alike, and each read from a private copy, so that a file
# changed while the run goes on cannot mix into its tables.

test_that("compressed input, standard input, a pipe and a TSV give the same table", {
  example <- read.csv(example_csv)
  dir <- new_dir()
  fit <- dorvane_fit(example, sigma = c(1, 0.3, 1.5))
  want <- predict(fit)
  same_table <- function(path, label) {
    post <- read.csv(path)
    expect_named(post, c("w1", "w2", posterior_names), label = label)
    expect_equal(post[posterior_names], want, tolerance = 1e-12, label = label)
  }
  # The default prefix drops the table and compression extensions.
  gz <- file.path(dir, "pairs.csv.gz")
  con <- gzfile(gz, "w")
  writeLines(readLines(example_csv), con)
  close(con)
  res <- run_cli(c(gz, "1", "0.3", "1.5", "--no-plot"), wd = dir)
  expect_identical(res$status, 0L, info = paste(res$stderr, collapse = "\n"))
  same_table(file.path(dir, "pairs-posterior.csv"), ".csv.gz")

  # "-" reads standard input (here compressed); its prefix is "dorvane".
  res <- run_cli(c("-", "1", "0.3", "1.5", "--no-plot"), stdin = gz, wd = dir)
  expect_identical(res$status, 0L, info = paste(res$stderr, collapse = "\n"))
  same_table(file.path(dir, "dorvane-posterior.csv"), "stdin")

  # A tab-separated file whose text has commas, and a quoted tab.
  tsv <- file.path(dir, "pairs.tsv")
  notes <- rep(c("a, b", "c,d,e", "\"x\ty\""), length.out = nrow(example))
  writeLines(c("w1\tnote\tw2", paste(example$w1, notes, example$w2, sep = "\t")), tsv)
  res <- run_cli(c(tsv, "1", "0.3", "1.5", "--no-plot", "-o", file.path(dir, "tsv")))
  expect_identical(res$status, 0L, info = paste(res$stderr, collapse = "\n"))
  post <- read.csv(file.path(dir, "tsv-posterior.csv"), colClasses = c(note = "character"))
  expect_identical(post$note, gsub("\"", "", notes))
  expect_equal(post$prob, want$prob, tolerance = 1e-12)

  # A pipe has no size and can be read once: a process substitution.
  skip_if(Sys.which("bash") == "", "no bash for a process substitution")
  out <- file.path(dir, "piped")
  script <- system.file("scripts", "dorvane-fit", package = "dorvane")
  command <- sprintf("%s %s <(cat %s) 1 0.3 1.5 --no-plot %s", shQuote(file.path(R.home("bin"), "Rscript")),
    shQuote(script), shQuote(example_csv), shQuote(out))
  status <- withr_env(system2("bash", c("-c", shQuote(command)), stdout = FALSE, stderr = FALSE))
  expect_identical(status, 0L)
  same_table(paste0(out, "-posterior.csv"), "pipe")
})

test_that("an input replaced, truncated or removed while the run goes on gives the first file's table", {
  dir <- new_dir()
  other <- file.path(dir, "other.csv")
  changes <- list(
    replaced = function(input) file.rename(other, input),
    overwritten = function(input) writeLines(readLines(other), input), # in place, as cp does
    truncated = function(input) writeLines(readLines(input, n = 100), input),
    removed = function(input) unlink(input)
  )
  for (change in names(changes)) {
    input <- file.path(dir, "pairs.csv")
    first <- write_pairs(input, "a", 1)
    write_pairs(other, "b", 2) # as many rows, other ids and values
    job <- start_cli(c(input, "1", "0", "1", "--id-col", "id", "--fdr", "0.1", "--no-plot",
      file.path(dir, change)), dir, change)
    wait_for(job$stderr, "dropped 1 row")
    changes[[change]](input)
    res <- finish_cli(job)
    expect_identical(res$status, 0L, label = change)
    post <- read.csv(file.path(dir, paste0(change, "-posterior.csv")))
    expect_identical(post$id, first$id, label = change)
    expect_identical(post$w1, first$w1, label = change)
    found <- read.csv(file.path(dir, paste0(change, "-discoveries.csv")))
    expect_identical(found$w2, first$w2[match(found$id, first$id)], label = change)
  }
})
