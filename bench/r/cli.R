# Usage: Rscript bench/r/cli.R [N] [REPS] [CORES] [RESULT.md] [THREADS] [PRIORS]
# Times the command line (inst/scripts/dorvane-fit) on an N-row CSV (an id
# column, w1, w2 and a text column) beside dorvane_fit() alone on the same
# pairs. Every measurement runs in a fresh R process, as a user's run
# does, and the three kinds are interleaved REPS times:
#   whole run   `Rscript dorvane-fit ...`, wall time from outside (R start,
#               package load, read, fit, summary, posterior, write, plot);
#   stages      the same run through the function the script calls, which
#               reports the seconds of each stage;
#   fit alone   dorvane_fit() on the pairs, timed inside a fresh process
#               after reading them;
#   fit run     `Rscript -e ...` that loads the package, reads the two
#               columns and fits, wall time from outside;
#   start-up    `Rscript -e ...` that only loads the package and
#               data.table, wall time from outside.
# Writes RESULT.md (default bench/results/r/CLI.md). Defaults: N = 1e6, REPS = 3,
# CORES = 1 (the fit's processes), THREADS = data.table's default (for
# reading and writing), PRIORS = mixture,normal (one section each, the
# default prior first).
suppressPackageStartupMessages(library(dorvane))
source(file.path(dirname(sub("^--file=", "", grep("^--file=", commandArgs(), value = TRUE))), "measure.R"))
args <- commandArgs(trailingOnly = TRUE)
n <- as.numeric(if (length(args) > 0) args[[1]] else 1e6)
reps <- as.integer(if (length(args) > 1) args[[2]] else 3)
cores <- as.integer(if (length(args) > 2) args[[3]] else 1)
result <- if (length(args) > 3) args[[4]] else "bench/results/r/CLI.md"
threads <- if (length(args) > 4 && nzchar(args[[5]])) as.integer(args[[5]])
priors <- strsplit(if (length(args) > 5) args[[6]] else "mixture,normal", ",")[[1]]

sigma <- c(1, 0.3, 1.5)
dir <- tempfile("cli-bench-")
dir.create(dir)
d <- dorvane_simulate(n, p = 0.002, vprior = c(16, 4, 9), sigma = sigma, seed = 20261221)
input <- file.path(dir, "pairs.csv")
data.table::fwrite(data.frame(id = sprintf("pair%07d", seq_len(n)), w1 = d$w1, w2 = d$w2,
  group = rep(c("a", "b", "c"), length.out = n)), input)
script <- system.file("scripts", "dorvane-fit", package = "dorvane")
rscript <- file.path(R.home("bin"), "Rscript")
Sys.setenv(R_LIBS = paste(.libPaths(), collapse = .Platform$path.sep))

elapsed <- function(expr) {
  start <- proc.time()[["elapsed"]]
  force(expr)
  proc.time()[["elapsed"]] - start
}
# Runs R code in a fresh process; it leaves its numbers in `out`.
fresh <- function(code) {
  out <- tempfile(fileext = ".rds")
  status <- system2(rscript, c("-e", shQuote(sprintf(code, out))), stdout = FALSE, stderr = FALSE)
  if (status != 0) stop("a benchmark process failed")
  readRDS(out)
}
report <- function(prior) {
  cli_args <- c(input, "--sigma=1,0.3,1.5", "--prior", prior, "--id-col", "id", "--fdr", "0.05", "--cores", cores,
    "-o", file.path(dir, "out"), if (!is.null(threads)) c("--threads", threads))
  args_literal <- paste(deparse(cli_args), collapse = "")
  stage_code <- paste0("x <- dorvane:::cli_run(", gsub("%", "%%", args_literal), "); saveRDS(x, '%s')")
  fit_code <- paste0("suppressPackageStartupMessages(library(dorvane)); p <- data.table::fread('", input,
    "', select = c('w1', 'w2')); t <- system.time(suppressWarnings(dorvane_fit(p$w1, p$w2, sigma = c(",
    paste(sigma, collapse = ", "), "), cores = ", cores, ", prior = '", prior, "')))[['elapsed']]; saveRDS(t, '%s')")

  fit_run_code <- sub("t <- system.time(", "invisible(", sub("[['elapsed']]; saveRDS(t, '%s')", "", fit_code,
    fixed = TRUE), fixed = TRUE)
  startup_code <- "suppressPackageStartupMessages(library(dorvane)); invisible(loadNamespace('data.table'))"
  wall <- function(code) {
    elapsed(status <- system2(rscript, c("-e", shQuote(code)), stdout = FALSE, stderr = FALSE))
  }

  rows <- list()
  for (rep in seq_len(reps)) {
    whole <- elapsed(status <- system2(rscript, c(shQuote(script), shQuote(cli_args)),
      stdout = FALSE, stderr = FALSE))
    if (status != 0) stop("the command line failed")
    stages <- fresh(stage_code)
    rows[[rep]] <- c(whole_run = whole, fit_alone = fresh(fit_code), fit_run = wall(fit_run_code),
      start_up = wall(startup_code), stages)
  }
  times <- do.call(rbind, rows)
  median_of <- apply(times, 2, stats::median)
  stage_names <- setdiff(colnames(times), c("fit_alone", "whole_run", "fit_run", "start_up"))
  ratio <- median_of[["whole_run"]] / median_of[["fit_alone"]]
  run_ratio <- median_of[["whole_run"]] / median_of[["fit_run"]]
  # What a run must spend even if the carried columns and the plot were
  # free: R and its packages starting, the fit's input, the fit, the table
  # and its writing.
  floor_stages <- c("read", "fit", "posterior", "write")
  floor_time <- median_of[["start_up"]] + sum(median_of[floor_stages])

  fmt <- function(x) sprintf("%.2f", x)
  lines <- c(
    sprintf("## The %s prior%s", prior, if (prior == "mixture") " (the default)" else ""),
    "",
    sprintf("Written by `bench/r/cli.R` on %s (%s, R %s, data.table %s): %s rows",
      format(Sys.time(), "%Y-%m-%d %H:%M UTC", tz = "UTC"), Sys.info()[["nodename"]],
      getRversion(), utils::packageVersion("data.table"), format(n, big.mark = ",", scientific = FALSE)),
    sprintf("(id, w1, w2 and a text column; p = 0.002), `--prior %s --fdr 0.05 --id-col id --cores %d%s`;", prior, cores,
      if (!is.null(threads)) paste(" --threads", threads) else ""),
    sprintf("data.table reads and writes with %d threads; the machine has %d logical CPUs",
      if (!is.null(threads)) threads else data.table::getDTthreads(), parallel::detectCores()),
    sprintf("(load average %s when the run ended). Medians of %d interleaved runs, each in a fresh",
      paste(utils::tail(strsplit(readLines("/proc/loadavg", warn = FALSE), " ")[[1]][1:3], 3), collapse = " "), reps),
    "R process, in seconds.",
    "",
    "| stage | seconds |",
    "|---|---|",
    sprintf("| %s | %s |", stage_names, fmt(median_of[stage_names])),
    sprintf("| all stages | %s |", fmt(sum(median_of[stage_names]))),
    sprintf("| whole run (`Rscript dorvane-fit ...`: R start-up, package load, stages, exit) | %s |",
      fmt(median_of[["whole_run"]])),
    sprintf("| `dorvane_fit()` alone, timed inside its process | %s |", fmt(median_of[["fit_alone"]])),
    sprintf("| fit run (`Rscript -e`: start-up, package load, read the two columns, fit, exit) | %s |",
      fmt(median_of[["fit_run"]])),
    sprintf("| start-up (`Rscript -e`: load the package and data.table, exit) | %s |", fmt(median_of[["start_up"]])),
    "",
    sprintf("Whole run / fit alone: **%.2f**. Whole run / fit run: **%.2f** (held to at most 3 at `--cores 8`).",
      ratio, run_ratio),
    "",
    sprintf(paste("Beyond the fit run the whole run spends %.2f s; its stages past the fit: posterior %.2f, read text",
      "%.2f, write %.2f, plot %s."), median_of[["whole_run"]] - median_of[["fit_run"]], median_of[["posterior"]],
      median_of[["read text"]], median_of[["write"]], if ("plot" %in% names(median_of)) fmt(median_of[["plot"]]) else "none"),
    "",
    sprintf(paste("Start-up, read, fit, posterior and write alone, as if the carried columns and the plot",
      "took no time: %.2f s, **%.2f×** the fit alone."), floor_time, floor_time / median_of[["fit_alone"]]),
    "",
    "`read` reads the columns the fit uses (and loads data.table); `fit` includes starting the workers",
    "(with `--cores`, a fork cluster that keeps the data); `read text` reads the others (as text,",
    "carried unchanged), after the fit, while the workers compute the posterior table; `posterior` is",
    "what the table (`predict()` with the q- and s-values) takes beyond that; `plot` is the wait for",
    "the child process that draws it while the tables are written.",
    "",
    "Every run:",
    "",
    times_table(times, fmt),
    ""
  )
  lines
}
lines <- c("# Command line timing", "", unlist(lapply(priors, report)))
writeLines(lines, result)
cat(lines, sep = "\n")
unlink(dir, recursive = TRUE)
