# Usage: Rscript tests/hostile/cli-safety.R [RESULT_FILE]
# The command line of the installed dorvane under faults of its files:
# killed (kill -9) at moments spread over a run, each followed by a rerun
# with other options; interrupted (SIGINT); its input rewritten, truncated
# and replaced again and again while it is read; and (as root, on small tmpfs mounts) a full disk
# for the outputs and for the scratch folder. Every run must end with the
# table of one input file or a one-line error, never a signal, and leave
# under its prefix exactly the files of one complete run. Prints each
# check; writes "PASSED FAILED" to RESULT_FILE.
args <- commandArgs(trailingOnly = TRUE)
result_file <- if (length(args)) args[[1]] else NULL

script <- system.file("scripts", "dorvane-fit", package = "dorvane")
if (!nzchar(script)) stop("dorvane is not installed in the library path")
rscript <- file.path(R.home("bin"), "Rscript")
work <- tempfile("cli-safety-")
dir.create(work)
started <- Sys.time()
passed <- 0L
failed <- 0L
check <- function(ok, what) {
  ok <- isTRUE(ok)
  cat(if (ok) "ok     " else "FAILED ", what, "\n", sep = "")
  if (ok) passed <<- passed + 1L else failed <<- failed + 1L
  invisible(ok)
}

# A run in the background: its R's process id, exit status and output
# in files (the shell execs Rscript, which execs R).
start_cli <- function(args, name, env = character(0)) {
  job <- list(pid = file.path(work, paste0(name, ".pid")), status = file.path(work, paste0(name, ".status")),
    stdout = file.path(work, paste0(name, ".out")), stderr = file.path(work, paste0(name, ".err")))
  unlink(unlist(job))
  wrapper <- paste('"$@" >', shQuote(job$stdout), "2>", shQuote(job$stderr), "& echo $! >", shQuote(job$pid),
    "; wait $!; echo $? >", shQuote(job$status))
  system2("env", c(env, "R_DATATABLE_NUM_THREADS=2", "sh", "-c", shQuote(wrapper), "sh", shQuote(rscript),
    shQuote(script), shQuote(args)), wait = FALSE, stdout = FALSE, stderr = FALSE)
  job
}

wait_file <- function(path, seconds = 120) {
  for (i in seq_len(seconds * 20)) {
    if (file.exists(path) && length(readLines(path, warn = FALSE))) return(TRUE)
    Sys.sleep(0.05)
  }
  FALSE
}

finish_cli <- function(job) {
  if (!wait_file(job$status)) stop("a run did not finish in two minutes")
  # (R starts its line on an interrupt with a newline.)
  stderr <- readLines(job$stderr)
  list(status = as.integer(readLines(job$status)), stderr = stderr[nzchar(stderr)])
}

run_cli <- function(args, name = "run", env = character(0)) finish_cli(start_cli(args, name, env))

pid_of <- function(job) {
  if (!wait_file(job$pid)) stop("a run did not start")
  as.integer(readLines(job$pid))
}

write_pairs <- function(path, n, tag, seed) {
  set.seed(seed)
  signal <- runif(n) < 0.3
  sd <- ifelse(signal, 3, 1)
  d <- data.frame(id = sprintf("%s%07d", tag, seq_len(n)), w1 = rnorm(n, sd = sd), w2 = rnorm(n, sd = sd))
  data.table::fwrite(d, path)
  data.table::fread(path)
}

# What a folder holds, leaving out the jobs' own files.
outputs_in <- function(dir) {
  files <- list.files(dir, all.files = TRUE, no.. = TRUE)
  files[!grepl("\\.(pid|status|out|err|csv)$", files) | grepl("-(posterior|discoveries)\\.csv$", files)]
}

# The files a run removes without waiting are gone within a few seconds.
settled <- function(dir, want) {
  for (i in 1:50) {
    if (setequal(outputs_in(dir), want)) return(TRUE)
    Sys.sleep(0.1)
  }
  cat("  found: ", paste(outputs_in(dir), collapse = ", "), "\n", sep = "")
  FALSE
}

# --- kill -9 at moments spread over a run, then a rerun ---------------------
kill_dir <- file.path(work, "kill")
dir.create(kill_dir)
input <- file.path(kill_dir, "pairs.csv")
invisible(write_pairs(input, 1e5, "a", 1))
prefix <- file.path(kill_dir, "out")
full <- c(input, "1", "0", "1", "--fdr", "0.1", prefix)
t0 <- Sys.time()
res <- run_cli(full)
length_of_run <- as.numeric(difftime(Sys.time(), t0, units = "secs"))
check(res$status == 0L, sprintf("a full run (%.1f s)", length_of_run))
reference <- data.table::fread(paste0(prefix, "-posterior.csv"))
reruns <- list(
  list(args = c(input, "1", "0", "1", "--no-plot", prefix), files = "out-posterior.csv"),
  list(args = c(input, "1", "0", "1", paste0(prefix, ".gz")), files = c("out-posterior.csv.gz", "out-plot.png")),
  list(args = full, files = c("out-posterior.csv", "out-discoveries.csv", "out-plot.png"))
)
moments <- length_of_run * (seq_len(8) - 0.5) / 8
for (k in seq_along(moments)) {
  # Each starts from the files of the rerun before it.
  job <- start_cli(full, "killed")
  pid <- pid_of(job)
  Sys.sleep(moments[k])
  owner <- tryCatch(readLines(file.path(kill_dir, "out.lock", "owner")), error = function(e) character(0),
    warning = function(w) character(0))
  tools::pskill(pid, tools::SIGKILL)
  killed <- finish_cli(job)
  rerun <- reruns[[(k - 1L) %% length(reruns) + 1L]]
  res <- run_cli(rerun$args)
  what <- sprintf("killed at %.1f s (status %d), rerun %s", moments[k], killed$status,
    paste(rerun$files, collapse = " "))
  check(res$status == 0L && all(grepl("^dorvane-fit: ", res$stderr)), paste(what, "succeeds"))
  check(settled(kill_dir, rerun$files), paste(what, "leaves only its own files"))
  check(length(owner) < 3L || !file.exists(owner[3]), paste(what, "removes the killed run's scratch folder"))
  path <- file.path(kill_dir, rerun$files[1])
  table <- if (endsWith(path, ".gz")) data.table::fread(cmd = paste("gzip -dc", shQuote(path))) else
    data.table::fread(path)
  check(identical(table$prob, reference$prob), paste(what, "writes the same table"))
}

# --- Ctrl-C (SIGINT) at moments spread over a run: nothing of it is left ----
for (k in seq_len(4)) {
  before <- outputs_in(kill_dir)
  job <- start_cli(c(input, "1", "0", "1", "--fdr", "0.1", file.path(kill_dir, "int")), "interrupted")
  pid <- pid_of(job)
  at <- length_of_run * (k - 0.5) / 4
  Sys.sleep(at)
  tools::pskill(pid, tools::SIGINT)
  res <- finish_cli(job)
  what <- sprintf("interrupted at %.1f s: status %d", at, res$status)
  if (res$status == 0L) {
    check(settled(kill_dir, c(before, "int-posterior.csv", "int-discoveries.csv", "int-plot.png")),
      paste(what, "(it had finished) and its files"))
    unlink(file.path(kill_dir, c("int-posterior.csv", "int-discoveries.csv", "int-plot.png")))
  } else {
    check(res$status == 130L && identical(res$stderr, "dorvane-fit: interrupted; no output written"),
      paste(what, "and one line:", res$stderr[1]))
    check(settled(kill_dir, before), paste(what, "leaves nothing"))
  }
}

# --- the input changed again and again while it is read -------------------
change_dir <- file.path(work, "change")
dir.create(change_dir)
a_file <- file.path(change_dir, "a.data")
b_file <- file.path(change_dir, "b.data")
a <- write_pairs(a_file, 1e6, "a", 1)
b <- write_pairs(b_file, 1e6, "b", 2)
half <- sum(nchar(readLines(a_file, n = 5e5 + 1L)) + 1L)
input <- file.path(change_dir, "pairs.csv")
# Each loop starts just before a run and goes on for its first seconds,
# while it copies its input.
changers <- list(
  rewritten = sprintf("while :; do cat %s > %s; cat %s > %s; done", shQuote(b_file), shQuote(input),
    shQuote(a_file), shQuote(input)),
  truncated = sprintf("while :; do truncate -s %d %s; cat %s > %s; done", half, shQuote(input), shQuote(a_file),
    shQuote(input)),
  replaced = sprintf("while :; do cp %s %s.new; mv %s.new %s; cp %s %s.new; mv %s.new %s; done", shQuote(b_file),
    shQuote(input), shQuote(input), shQuote(input), shQuote(a_file), shQuote(input), shQuote(input), shQuote(input))
)
same_file <- function(table, source) {
  rows <- match(table$id, source$id)
  !anyNA(rows) && identical(table$w1, source$w1[rows]) && identical(table$w2, source$w2[rows])
}
for (change in names(changers)) {
  for (trial in 1:2) {
    file.copy(a_file, input, overwrite = TRUE)
    out <- file.path(change_dir, change)
    system2("sh", c("-c", shQuote(paste(changers[[change]], "& sleep 2.5; kill $!"))),
      wait = FALSE, stdout = FALSE, stderr = FALSE)
    Sys.sleep(0.1)
    job <- start_cli(c(input, "1", "0", "1", "--prior", "normal", "--no-plot", out), change)
    res <- finish_cli(job)
    Sys.sleep(max(0, 2.7 - as.numeric(difftime(Sys.time(), file.mtime(job$pid), units = "secs"))))
    # (Caught between a truncation and the next write, the file is empty;
    # caught while a writer stalls, it is cut short in mid-line, which fread
    # refuses. Either is the file as it was, not a mix.)
    what <- sprintf("input %s while read (%d): status %d", change, trial, res$status)
    if (res$status == 0L) {
      table <- data.table::fread(paste0(out, "-posterior.csv"), select = c("id", "w1", "w2"))
      check(same_file(table, a) || same_file(table, b), paste(what, "and the table of one file"))
    } else {
      fair <- paste0("^dorvane-fit: error: .*(changed while it was read|removed while it was read|",
        "the file is empty|as CSV: Discarded single-line footer)")
      check(res$status == 1L && length(res$stderr) == 1L && grepl(fair, res$stderr),
        paste(what, "and a one-line error:", res$stderr[1]))
      left <- list.files(change_dir, all.files = TRUE, pattern = paste0("^", change, "(-|\\.lock)"))
      check(!length(left), paste(what, "leaves no file"))
    }
  }
}

# --- a full disk, for the outputs and for the scratch folder ---------------
mount_small <- function(dir, size) {
  dir.create(dir)
  Sys.info()[["sysname"]] == "Linux" && Sys.which("mount") != "" &&
    system2("mount", c("-t", "tmpfs", "-o", paste0("size=", size), "tmpfs", shQuote(dir)),
      stdout = FALSE, stderr = FALSE) == 0L
}
small_input <- file.path(work, "small.csv")
invisible(write_pairs(small_input, 6000, "a", 3))
full_out <- file.path(work, "full-out")
if (mount_small(full_out, "256k")) {
  res <- run_cli(c(small_input, "1", "0", "1", "--fdr", "0.1", file.path(full_out, "out")))
  check(res$status == 1L && length(res$stderr) == 1L && grepl("No space left", res$stderr),
    paste("a full output disk: a one-line error:", res$stderr[1]))
  check(!length(list.files(full_out, all.files = TRUE, no.. = TRUE)), "a full output disk: no file left")
  # Not a byte left: not even the lock can be written.
  system2("sh", c("-c", shQuote(paste("head -c 1M /dev/zero >", shQuote(file.path(full_out, "fill"))))),
    stdout = FALSE, stderr = FALSE)
  res <- run_cli(c(small_input, "1", "0", "1", file.path(full_out, "out")))
  check(res$status == 1L && length(res$stderr) == 1L, paste("a disk with no byte left: a one-line error:",
    res$stderr[1]))
  check(identical(list.files(full_out, all.files = TRUE, no.. = TRUE), "fill"),
    "a disk with no byte left: no file left")
  system2("umount", shQuote(full_out))
  full_tmp <- file.path(work, "full-tmp")
  mount_small(full_tmp, "64k")
  res <- run_cli(c(small_input, "1", "0", "1", file.path(work, "tmpfull")), env = paste0("TMPDIR=", full_tmp))
  check(res$status == 1L && length(res$stderr) == 1L && grepl("set TMPDIR to a folder with room", res$stderr),
    paste("a full scratch disk: a one-line error:", res$stderr[1]))
  check(!any(startsWith(list.files(work), "tmpfull")), "a full scratch disk: no output file")
  system2("umount", shQuote(full_tmp))
} else {
  cat("skipped: a full disk (mounting a tmpfs needs root on Linux)\n")
}

unlink(work, recursive = TRUE)
cat(sprintf("command line under faults: %d passed, %d failed, %.0f s\n", passed, failed,
  as.numeric(difftime(Sys.time(), started, units = "secs"))))
if (!is.null(result_file)) writeLines(sprintf("%d %d", passed, failed), result_file)
if (failed > 0 || passed == 0) quit(status = 1)
