# Usage: Rscript tests/hostile/run-hostile.R CALLS BATCH SEED [RESULT_FILE [RANDOM_CALLS]]
# Throws CALLS malformed calls (hostile-calls.R) and RANDOM_CALLS random
# calls (random-calls.R, default none) at the exported functions of the
# installed dorvane, BATCH at a time, each batch in a child R process, so
# that a call that kills R is seen as a crash, and one that never returns
# as a hang, and the run carries on after it. Every call must end in an R
# error or a valid result. Prints a table per function and every failure
# with the command that repeats it; writes "PASSED FAILED" to RESULT_FILE.
args <- commandArgs(trailingOnly = TRUE)
stopifnot(length(args) %in% 3:5)
calls <- as.integer(args[[1]])
batch <- as.integer(args[[2]])
seed <- as.integer(args[[3]])
result_file <- if (length(args) >= 4 && nzchar(args[[4]])) args[[4]] else NULL
random_calls <- if (length(args) == 5) as.integer(args[[5]]) else 0L

script_arg <- grep("^--file=", commandArgs(FALSE), value = TRUE)
here <- dirname(normalizePath(sub("^--file=", "", script_arg)))
rscript <- file.path(R.home("bin"), "Rscript")

# The child gets 4 GB of address space, so that a call asking for a huge
# vector fails with R's "cannot allocate" error rather than exhausting the
# machine, and a time limit per batch: a call still running then is a hang
# (each call has its own limit inside the child, which compiled code or a
# wait on a socket may not honour).
run_child <- function(child, from, to, log_file, err_file, seconds) {
  wrapper <- sprintf('ulimit -v 4194304; exec timeout %d "$@"', seconds)
  system2("sh", c("-c", shQuote(wrapper), "sh", shQuote(rscript), shQuote(child),
    seed, from, to, shQuote(log_file)), stdout = err_file, stderr = err_file)
}

read_log <- function(log_file) {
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

# One suite: `calls` calls of the child script, in batches; the calls
# whose child ended without ending them are crashes (or hangs, when the
# batch's time limit ended it).
run_suite <- function(label, child, calls, seconds) {
  log_file <- tempfile(paste0(label, "-"), fileext = ".log")
  err_file <- tempfile(paste0(label, "-"), fileext = ".err")
  lost <- list()
  from <- 1L
  while (from <= calls) {
    to <- min(from + batch - 1L, calls)
    status <- run_child(child, from, to, log_file, err_file, seconds)
    if (status != 0) {
      log <- read_log(log_file)
      open <- log$index[is.na(log$outcome) & log$index >= from]
      if (!length(open)) {
        cat(readLines(err_file), sep = "\n")
        stop(label, ": the child R process failed (status ", status, ") before its first call")
      }
      what <- if (status == 124) "hang" else "crash"
      lost[[as.character(open[1])]] <- what
      cat(sprintf("%s call %d %s (status %d); the next batch starts after it\n", label, open[1],
        if (what == "hang") "did not return within the batch's time limit" else "ended R", status))
      from <- open[1] + 1L
    } else {
      from <- to + 1L
    }
  }
  log <- read_log(log_file)
  for (index in names(lost)) log$outcome[log$index == as.integer(index)] <- lost[[index]]
  log$outcome[is.na(log$outcome)] <- "crash"
  log$kind <- sub(" .*", "", log$outcome)
  good <- log$kind %in% c("error", "valid")
  cat(sprintf("\n%s calls (%s):\n", label, basename(child)))
  print(do.call(rbind, lapply(split(log, log$fn), function(d) {
    data.frame(calls = nrow(d), errors = sum(d$kind == "error"), valid = sum(d$kind == "valid"),
      failed = sum(!d$kind %in% c("error", "valid")))
  })))
  for (i in which(!good)) {
    cat(sprintf("FAILED %s call %d: %s(%s) -> %s\n  repeat: Rscript %s %d %d %d /dev/stdout\n", label,
      log$index[i], log$fn[i], log$broken[i], log$outcome[i], child, seed, log$index[i], log$index[i]))
  }
  list(passed = sum(good), failed = sum(!good) + calls - nrow(log),
    crashes = sum(log$kind == "crash"), hangs = sum(log$kind == "hang"))
}

started <- Sys.time()
suites <- list(run_suite("hostile", file.path(here, "hostile-calls.R"), calls, 600))
# A batch of random calls may take 300 s (DORVANE_RANDOM_BATCH_SECONDS).
random_seconds <- as.integer(Sys.getenv("DORVANE_RANDOM_BATCH_SECONDS", "300"))
if (random_calls > 0) {
  suites <- c(suites, list(run_suite("random", file.path(here, "random-calls.R"), random_calls, random_seconds)))
}
total <- function(field) sum(vapply(suites, `[[`, 0, field))
passed <- total("passed")
failed <- total("failed")
cat(sprintf("hostile and random calls: %d passed, %d failed, %d crashed R, %d hung, %.0f s\n",
  passed, failed, total("crashes"), total("hangs"), as.numeric(difftime(Sys.time(), started, units = "secs"))))
if (!is.null(result_file)) writeLines(sprintf("%d %d", passed, failed), result_file)
if (failed > 0 || passed == 0) quit(status = 1)
