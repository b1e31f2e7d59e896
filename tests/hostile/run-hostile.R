# Usage: Rscript tests/hostile/run-hostile.R CALLS BATCH SEED [RESULT_FILE]
# Throws CALLS malformed calls at the exported functions of the installed
# dorvane, BATCH at a time, each batch in a child R process
# (hostile-calls.R), so that a call that kills R is seen as a crash and the
# run carries on after it. Every call must end in an R error or a valid
# result. Prints a table per function and every failure with the command
# that repeats it; writes "PASSED FAILED" to RESULT_FILE.
args <- commandArgs(trailingOnly = TRUE)
stopifnot(length(args) %in% 3:4)
calls <- as.integer(args[[1]])
batch <- as.integer(args[[2]])
seed <- as.integer(args[[3]])
result_file <- if (length(args) == 4) args[[4]] else NULL

script_arg <- grep("^--file=", commandArgs(FALSE), value = TRUE)
child <- file.path(dirname(normalizePath(sub("^--file=", "", script_arg))), "hostile-calls.R")
rscript <- file.path(R.home("bin"), "Rscript")
log_file <- tempfile("hostile-", fileext = ".log")
err_file <- tempfile("hostile-", fileext = ".err")

# The child gets 4 GB of address space, so that a call asking for a huge
# vector fails with R's "cannot allocate" error rather than exhausting the
# machine, and ten minutes per batch.
run_child <- function(from, to) {
  wrapper <- 'ulimit -v 4194304; exec timeout 600 "$@"'
  system2("sh", c("-c", shQuote(wrapper), "sh", shQuote(rscript), shQuote(child),
    seed, from, to, shQuote(log_file)), stdout = err_file, stderr = err_file)
}

read_log <- function() {
  lines <- if (file.exists(log_file)) readLines(log_file) else character(0)
  fields <- strsplit(lines, " ", fixed = TRUE)
  begin <- Filter(function(f) f[1] == "begin", fields)
  end <- Filter(function(f) f[1] == "end", fields)
  calls <- data.frame(
    index = as.integer(vapply(begin, `[`, "", 2)),
    fn = vapply(begin, `[`, "", 3),
    broken = vapply(begin, function(f) paste(f[-(1:3)], collapse = " "), ""),
    stringsAsFactors = FALSE
  )
  ended <- data.frame(
    index = as.integer(vapply(end, `[`, "", 2)),
    outcome = vapply(end, function(f) paste(f[-(1:2)], collapse = " "), ""),
    stringsAsFactors = FALSE
  )
  merge(calls, ended, all.x = TRUE)
}

started <- Sys.time()
crashes <- integer(0)
from <- 1L
while (from <= calls) {
  to <- min(from + batch - 1L, calls)
  status <- run_child(from, to)
  if (status != 0) {
    log <- read_log()
    open <- log$index[is.na(log$outcome) & log$index >= from]
    if (!length(open)) {
      cat(readLines(err_file), sep = "\n")
      stop("the child R process failed (status ", status, ") before its first call")
    }
    crashes <- c(crashes, open[1])
    cat(sprintf("call %d ended R (status %d); the next batch starts after it\n", open[1], status))
    from <- open[1] + 1L
  } else {
    from <- to + 1L
  }
}

log <- read_log()
log$outcome[is.na(log$outcome)] <- "crash"
log$kind <- sub(" .*", "", log$outcome)
good <- log$kind %in% c("error", "valid")
missing <- calls - nrow(log)

table <- do.call(rbind, lapply(split(log, log$fn), function(d) {
  data.frame(calls = nrow(d), errors = sum(d$kind == "error"), valid = sum(d$kind == "valid"),
    failed = sum(!d$kind %in% c("error", "valid")))
}))
print(table)
for (i in which(!good)) {
  cat(sprintf("FAILED call %d: %s(%s) -> %s\n  repeat: Rscript %s %d %d %d /dev/stdout\n",
    log$index[i], log$fn[i], log$broken[i], log$outcome[i], child, seed, log$index[i], log$index[i]))
}
passed <- sum(good)
failed <- sum(!good) + missing
cat(sprintf("hostile calls: %d passed, %d failed, %d crashed R, %.0f s\n",
  passed, failed, length(crashes), as.numeric(difftime(Sys.time(), started, units = "secs"))))
if (!is.null(result_file)) writeLines(sprintf("%d %d", passed, failed), result_file)
if (failed > 0 || passed == 0) quit(status = 1)
