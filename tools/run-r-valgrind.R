# Usage: R -d valgrind -e 'source("tools/run-r-valgrind.R")' --args DIR FILTER RESULT_FILE
# Runs the testthat files in DIR whose names match FILTER against the
# installed dorvane and writes "PASSED FAILED" to RESULT_FILE; run by
# tools/run-r-valgrind.sh inside valgrind.
args <- commandArgs(trailingOnly = TRUE)
results <- as.data.frame(testthat::test_dir(args[[1]],
  filter = args[[2]], package = "dorvane", load_package = "installed",
  reporter = "summary", stop_on_failure = FALSE
))
failed <- sum(results$failed) + sum(results$error)
passed <- sum(results$nb) - sum(results$failed) - sum(results$skipped)
cat(sprintf("R tests under valgrind: %d passed, %d failed, %d skipped\n",
  passed, failed, sum(results$skipped)))
writeLines(sprintf("%d %d", passed, failed), args[[3]])
if (failed > 0 || passed == 0) quit(status = 1)
