# The command line run as a user runs it, through Rscript and the installed
# script, for test-cli.R and test-cli-files.R.

run_cli <- function(args, stdin = "", wd = NULL) {
  script <- system.file("scripts", "dorvane-fit", package = "dorvane")
  out <- tempfile()
  err <- tempfile()
  if (!is.null(wd)) {
    old_wd <- setwd(wd)
    on.exit(setwd(old_wd))
  }
  status <- withr_env(
    system2(file.path(R.home("bin"), "Rscript"), c(shQuote(script), shQuote(args)),
      stdout = out, stderr = err, stdin = stdin)
  )
  list(status = status, stdout = readLines(out), stderr = readLines(err))
}

# The child R must find this dorvane wherever the tests installed it, and
# read and write with at most two threads.
withr_env <- function(expr) {
  vars <- c(R_LIBS = paste(.libPaths(), collapse = .Platform$path.sep), R_DATATABLE_NUM_THREADS = "2")
  old <- Sys.getenv(names(vars), unset = NA)
  do.call(Sys.setenv, as.list(vars))
  on.exit(for (v in names(vars)) {
    if (is.na(old[[v]])) Sys.unsetenv(v) else do.call(Sys.setenv, as.list(old[v]))
  })
  expr
}

example_csv <- system.file("extdata", "pairs.csv", package = "dorvane")
posterior_names <- c(dorvane:::posterior_columns, "qvalue", "svalue1", "svalue2")

new_dir <- function() {
  dir <- tempfile("cli-")
  dir.create(dir)
  dir
}

png_magic <- as.raw(c(0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a))

# A run in the background, for what happens to it and its files while it
# runs: its process id (the shell execs Rscript, which execs R, so this is
# R's), its exit status and output in files.
start_cli <- function(args, dir, name = "run") {
  script <- system.file("scripts", "dorvane-fit", package = "dorvane")
  job <- list(pid = file.path(dir, paste0(name, ".pid")), status = file.path(dir, paste0(name, ".status")),
    stdout = file.path(dir, paste0(name, ".out")), stderr = file.path(dir, paste0(name, ".err")))
  wrapper <- paste('"$@" >', shQuote(job$stdout), "2>", shQuote(job$stderr), "& echo $! >", shQuote(job$pid),
    "; wait $!; echo $? >", shQuote(job$status))
  withr_env(system2("sh", c("-c", shQuote(wrapper), "sh", shQuote(file.path(R.home("bin"), "Rscript")),
    shQuote(script), shQuote(args)), wait = FALSE, stdout = FALSE, stderr = FALSE))
  job
}

# Waits (at most a minute) until the file has a line matching `pattern`.
wait_for <- function(path, pattern = ".") {
  for (i in 1:600) {
    if (file.exists(path) && any(grepl(pattern, readLines(path, warn = FALSE)))) return(invisible(TRUE))
    Sys.sleep(0.1)
  }
  stop("timed out waiting for '", pattern, "' in ", path)
}

finish_cli <- function(job) {
  wait_for(job$status)
  list(status = as.integer(readLines(job$status)), stdout = readLines(job$stdout), stderr = readLines(job$stderr))
}

job_files <- function(job) basename(unlist(job))

# Pairs with ids, the first row without w1: its note on stderr says the
# input has been read and the fit is starting.
write_pairs <- function(path, tag, seed) {
  set.seed(seed)
  n <- 6000L
  signal <- runif(n) < 0.3
  d <- data.frame(id = sprintf("%s%05d", tag, seq_len(n)), w1 = rnorm(n, sd = ifelse(signal, 3, 1)),
    w2 = rnorm(n, sd = ifelse(signal, 3, 1)))
  d$w1[1] <- NA
  utils::write.csv(d, path, row.names = FALSE)
  utils::read.csv(path)[-1, ] # the values as written
}
