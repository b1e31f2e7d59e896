# The command line's files under a prefix: outputs replaced together, the
# lock that keeps a second run out, and what a killed run left cleared by
# the next.

test_that("a second run replaces the outputs and leaves no other file behind", {
  dir <- new_dir()
  out <- file.path(dir, "pairs")
  for (path in paste0(out, c("-posterior.csv", "-plot.png"))) writeLines("stale", path)
  res <- run_cli(c(example_csv, "1", "0.3", "1.5", "--prior", "normal", out))
  expect_identical(res$status, 0L)
  expect_named(read.csv(paste0(out, "-posterior.csv")), c("w1", "w2", posterior_names))
  expect_identical(readBin(paste0(out, "-plot.png"), "raw", 8), png_magic)
  # The replaced files are removed after the run, without it waiting.
  for (i in 1:50) if (length(list.files(dir)) > 2L) Sys.sleep(0.1)
  expect_setequal(list.files(dir), basename(paste0(out, c("-posterior.csv", "-plot.png"))))
})

test_that("a target that cannot be written fails after the work and leaves nothing behind", {
  dir <- new_dir()
  dir.create(file.path(dir, "taken-posterior.csv")) # a folder where the table should go
  res <- run_cli(c(example_csv, "1", "0.3", "1.5", "--fdr", "0.1", file.path(dir, "taken")))
  expect_identical(res$status, 1L)
  expect_length(res$stderr, 1L) # the reason is in the line, not in an R warning after it
  expect_match(res$stderr, "^dorvane-fit: error: cannot write .*taken-posterior.csv': .")
  expect_identical(list.files(dir), "taken-posterior.csv")
})

test_that("a run killed with kill -9 is cleared by the next run, which leaves only its own files", {
  dir <- new_dir()
  input <- file.path(dir, "pairs.csv")
  write_pairs(input, "a", 1)
  out <- file.path(dir, "out")
  # A complete run with the discoveries and the plot, then one killed in
  # its fit, then a rerun with neither.
  res <- run_cli(c(input, "1", "0", "1", "--fdr", "0.1", out))
  expect_identical(res$status, 0L)
  job <- start_cli(c(input, "1", "0", "1", "--fdr", "0.1", out), dir, "killed")
  wait_for(job$stderr, "dropped 1 row")
  owner <- readLines(file.path(dir, "out.lock", "owner"))
  expect_true(dir.exists(owner[3])) # the killed run's scratch folder, with its copy of the input
  tools::pskill(as.integer(readLines(job$pid)), tools::SIGKILL)
  expect_gt(finish_cli(job)$status, 128L)
  writeLines("partial", paste0(out, "-posterior.csv.part")) # as a run killed while writing leaves it

  res <- run_cli(c(input, "1", "0", "1", "--no-plot", out))
  expect_identical(res$status, 0L)
  expect_match(res$stderr, "an earlier run on '.*out' \\(process [0-9]+\\) was interrupted", all = FALSE)
  expect_match(res$stderr, "removed '.*out-discoveries.csv', '.*out-plot.png', written by an earlier run",
    all = FALSE)
  expect_false(dir.exists(owner[3]))
  expect_setequal(setdiff(list.files(dir, all.files = TRUE, no.. = TRUE), job_files(job)),
    c("pairs.csv", "out-posterior.csv"))
  expect_identical(nrow(read.csv(paste0(out, "-posterior.csv"))), 5999L)
})

test_that("a second run on a prefix in use is refused and the first one finishes", {
  dir <- new_dir()
  input <- file.path(dir, "pairs.csv")
  write_pairs(input, "a", 1)
  out <- file.path(dir, "out")
  job <- start_cli(c(input, "1", "0", "1", "--no-plot", out), dir)
  wait_for(job$stderr, "dropped 1 row")
  second <- run_cli(c(input, "1", "0", "1", "--fdr", "0.1", "--no-plot", out))
  first <- finish_cli(job)
  expect_identical(second$status, 1L)
  expect_match(second$stderr, paste0("^dorvane-fit: error: another run \\(process ", readLines(job$pid),
    "\\) is writing the files of '.*out'; wait for it or give another prefix"))
  expect_identical(first$status, 0L)
  expect_setequal(setdiff(list.files(dir), job_files(job)), c("pairs.csv", "out-posterior.csv"))
})
