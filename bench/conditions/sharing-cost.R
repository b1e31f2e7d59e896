# What the sharing summary's interval with the prior's estimation error
# costs: dorvane_sharing() at its defaults (fdr 0.05, 500 draws; with the
# error, B = 50 replicates of the prior) on the `mixed` scenario's data at
# 2 x 10^4 and 10^6 pairs, in an older version (OLD_LIB, which has no
# such error) and in this one with and without it, side by side: each
# call in an R process of its own on the same saved fit, the versions
# taking turns, median of REPS calls.
#
#   nice Rscript bench/conditions/sharing-cost.R OLD_LIB [REPS]
#
# (or `make bench-sharing-cost BENCH_OLD_LIB=...`) writes
# bench/results/conditions/sharing-cost.csv, which study.R quotes in
# RESULTS.md. One core each; the fits are made once, with this version.
args <- commandArgs(TRUE)
if (!length(args)) stop("usage: sharing-cost.R OLD_LIB [REPS]")
old_lib <- args[1]
reps <- if (length(args) >= 2) as.integer(args[2]) else 3L
new_lib <- Sys.getenv("DORVANE_LIB", "build/rlib")
source("bench/conditions/scenarios.R")
library(dorvane, lib.loc = new_lib)
scratch <- file.path("build", "sharing-cost")
dir.create(scratch, recursive = TRUE, showWarnings = FALSE)

# One call of dorvane_sharing(fit, ...) in a fresh process against `lib`:
# its elapsed seconds, and the listed pairs.
timed_call <- function(lib, fit_file, call_args) {
  code <- sprintf(paste0("suppressMessages(library(dorvane, lib.loc = '%s')); fit <- readRDS('%s');",
    "t <- system.time(s <- dorvane_sharing(fit, seed = 1%s))[['elapsed']]; cat(t, attr(s, 'pairs'), '\\n')"),
    lib, fit_file, call_args)
  out <- system2("Rscript", c("-e", shQuote(code)), stdout = TRUE)
  as.numeric(strsplit(trimws(utils::tail(out, 1)), " ")[[1]])
}

variants <- list(
  list(name = "older version", lib = old_lib, args = ""),
  list(name = "given the prior", lib = new_lib, args = ", prior_uncertainty = FALSE"),
  list(name = "with the prior's error", lib = new_lib, args = "")
)
rows <- list()
for (size in c(2e4, 1e6)) {
  n <- as.integer(size)
  set.seed(7)
  truth <- simulate_truth(scenarios$mixed)
  fit_time <- system.time(fit <- suppressWarnings(dorvane_fit(truth$est, cor = 0)))[["elapsed"]]
  fit_file <- file.path(scratch, sprintf("fit-%d.rds", n))
  saveRDS(fit, fit_file)
  times <- matrix(NA_real_, reps, length(variants))
  pairs <- NA
  for (r in seq_len(reps)) {
    for (v in seq_along(variants)) {
      got <- timed_call(variants[[v]]$lib, fit_file, variants[[v]]$args)
      times[r, v] <- got[1]
      pairs <- got[2]
    }
  }
  med <- apply(times, 2, stats::median)
  rows[[length(rows) + 1L]] <- data.frame(pairs = n, listed = pairs, fit_seconds = fit_time,
    variant = vapply(variants, `[[`, "", "name"), seconds = med, ratio = med / med[1])
  cat(sprintf("n = %d (fit %.1f s, %d listed): %s\n", n, fit_time, pairs,
    paste(sprintf("%s %.2f s", vapply(variants, `[[`, "", "name"), med), collapse = ", ")))
}
out <- do.call(rbind, rows)
utils::write.csv(out, "bench/results/conditions/sharing-cost.csv", row.names = FALSE)
print(out)
