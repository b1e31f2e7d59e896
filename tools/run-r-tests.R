# Usage: Rscript tools/run-r-tests.R DIR [RESULT_FILE] [FILTER]
# Runs the testthat tests in DIR against the installed dorvane (with
# FILTER, only the files whose name between "test-" and ".R" matches that
# regular expression), prints a summary line, writes "PASSED FAILED" to
# RESULT_FILE, and fails when any expectation failed or no test ran.
args <- commandArgs(trailingOnly = TRUE)
dir <- if (length(args)) args[[1]] else "tests/testthat"
result_file <- if (length(args) > 1 && nzchar(args[[2]])) args[[2]] else NULL
filter <- if (length(args) > 2 && nzchar(args[[3]])) args[[3]] else NULL

results <- as.data.frame(testthat::test_dir(dir,
  package = "dorvane", load_package = "installed", filter = filter,
  reporter = "summary", stop_on_failure = FALSE
))
failed <- sum(results$failed) + sum(results$error)
passed <- sum(results$nb) - sum(results$failed) - sum(results$skipped)
cat(sprintf("R tests: %d passed, %d failed, %d skipped\n",
  passed, failed, sum(results$skipped)))
if (!is.null(result_file)) writeLines(sprintf("%d %d", passed, failed), result_file)
if (failed > 0 || passed == 0) quit(status = 1)
