# Usage: Rscript tools/rcheck-counts.R CHECK_DIR STATUS_FILE
# Prints "PASSED FAILED" for an R CMD check --as-cran run in CHECK_DIR (the
# dorvane.Rcheck directory). PASSED counts the expectations of the tarball's
# tests that passed, read from testthat's closing line in tests/; FAILED adds
# the failed ones, the check's ERRORs and WARNINGs, and every NOTE except
# those listed in `allowed` below. Each problem goes to stderr verbatim.
# A missing log, a missing test summary or a non-zero exit status without
# any other failure counts as one failure.
args <- commandArgs(trailingOnly = TRUE)
check_dir <- args[[1]]
status <- suppressWarnings(as.integer(readLines(args[[2]], warn = FALSE)[1]))
if (is.na(status)) status <- 1L

# The NOTEs the package keeps: for each check, the lines its NOTE may hold.
# - The module registers no routines and exports exactly its three
#   (R/module.R calls them by name through .C), so R finds no registration.
# - Without a network R cannot check the clock, and the CRAN incoming
#   feasibility check cannot look the package up.
allowed <- list(
  "checking compiled code" = c(
    "^File .dorvane/libs/dorvane\\.so.:$",
    "^  Found no calls to: .R_registerRoutines., .R_useDynamicSymbols.$",
    "^It is good practice to register native routines and to disable symbol$",
    "^search\\.$",
    "^See .Writing portable packages. in the .Writing R Extensions. manual\\.$"
  ),
  "checking for future file timestamps" = "^unable to verify current time$",
  "checking CRAN incoming feasibility" = c(
    "^Maintainer: ", "^New submission$"
  )
)

problem <- function(...) cat(..., "\n", sep = "", file = stderr())
failed <- 0L

log_file <- file.path(check_dir, "00check.log")
if (!file.exists(log_file)) {
  problem("no check log ", log_file)
  cat("0 1\n")
  quit(status = 0)
}
log <- readLines(log_file, warn = FALSE)

# Split the log into one block per check: its "* checking ..." line and the
# indented or plain lines up to the next "* " line.
starts <- grep("^\\* ", log)
ends <- c(starts[-1] - 1L, length(log))
for (k in seq_along(starts)) {
  head <- log[starts[k]]
  result <- sub(".* \\.\\.\\. ", "", head)
  if (!result %in% c("NOTE", "WARNING", "ERROR")) next
  body <- if (ends[k] > starts[k]) log[(starts[k] + 1L):ends[k]] else character()
  body <- body[nzchar(trimws(body)) & !grepl("^Status: ", body)]
  check <- sub("^\\* (.*) \\.\\.\\. .*$", "\\1", head)
  patterns <- allowed[[check]]
  if (result == "NOTE" && !is.null(patterns)) {
    known <- Reduce(`|`, lapply(patterns, grepl, x = body), logical(length(body)))
    if (all(known)) next
  }
  problem(paste(c(head, body), collapse = "\n"))
  failed <- failed + 1L
}
# A result on a line of its own (as " WARNING" after a check that printed
# output first) is in no block's header: the Status line still counts it.
status_line <- grep("^Status: ", log, value = TRUE)
if (!length(status_line)) {
  problem("the check log has no Status line: the check did not finish")
  failed <- failed + 1L
} else {
  reported <- function(what) {
    n <- sub(paste0(".* ([0-9]+) ", what, ".*"), "\\1", status_line[1])
    if (grepl("^[0-9]+$", n)) as.integer(n) else 0L
  }
  serious <- sum(grepl(" \\.\\.\\. (WARNING|ERROR)$", log[starts]))
  unseen <- reported("ERROR") + reported("WARNING") - serious
  if (unseen > 0L) {
    problem(status_line[1], ": ", unseen, " of them outside a check's line; see ", log_file)
    failed <- failed + unseen
  }
}

# testthat's summary, e.g. "[ FAIL 0 | WARN 0 | SKIP 0 | PASS 456 ]", in
# testthat.Rout (or testthat.Rout.fail when the tests failed).
outs <- file.path(check_dir, "tests", c("testthat.Rout.fail", "testthat.Rout"))
outs <- outs[file.exists(outs)]
summary <- if (length(outs)) grep("^\\[ FAIL [0-9]+ \\| WARN", readLines(outs[1], warn = FALSE), value = TRUE) else character()
passed <- 0L
if (!length(summary)) {
  problem("no testthat summary in ", file.path(check_dir, "tests"))
  failed <- failed + 1L
} else {
  counts <- as.integer(regmatches(summary[length(summary)], gregexpr("[0-9]+", summary[length(summary)]))[[1]])
  names(counts) <- c("fail", "warn", "skip", "pass")
  passed <- counts[["pass"]]
  failed <- failed + counts[["fail"]]
  problem(sprintf("R tests in the check: %d passed, %d failed, %d skipped, %d warnings",
    counts[["pass"]], counts[["fail"]], counts[["skip"]], counts[["warn"]]))
  if (passed == 0L) failed <- failed + 1L
}
if (status != 0L && failed == 0L) {
  problem("R CMD check exited with status ", status)
  failed <- 1L
}
cat(sprintf("%d %d\n", passed, failed))
