# What R's garbage collector costs a mixture fit: the fit + table at
# n = 20,000 pairs with per-pair standard errors and `cor` given, in fresh
# R processes under three settings of R's heap, interleaved over ROUNDS
# rounds: R's defaults; R_GC_MEM_GROW=3 (the heap grows faster); and a
# heap so large (R_VSIZE=6G, R_NSIZE=3e7) that no collection runs during
# the timed fits. Each process warms up with one fit, then times REPS fits
# + tables and counts the collections R reports during them (gcinfo()).
#   R_LIBS=build/rlib Rscript bench/mixture/collector.R [ROUNDS] [REPS]
# Prints the medians per setting.
args <- commandArgs(trailingOnly = TRUE)

if (length(args) && args[1] == "--case") {
  suppressPackageStartupMessages(library(dorvane))
  invisible(loadNamespace("mixsqp"))
  here <- dirname(sub("^--file=", "", grep("^--file=", commandArgs(), value = TRUE)))
  # The data of speed.R, so the figures compare with SPEED.md
  # (bench/results/mixture/).
  source(file.path(here, "speed-data.R"))
  pp <- speed_data()$per_pair
  run <- function() {
    fit <- dorvane_fit(pp$b1, pp$b2, se1 = pp$se1, se2 = pp$se2, cor = 0.3, keep_data = FALSE)
    predict(fit, newdata = pp)
  }
  invisible(run())
  # gcinfo() reports each collection on standard error, after this mark.
  message("TIMED")
  gcinfo(TRUE)
  times <- replicate(as.integer(args[2]), system.time(run())[["elapsed"]])
  gcinfo(FALSE)
  cat(sprintf("RESULT %s\n", paste(times, collapse = ",")))
  quit(save = "no")
}

script <- sub("^--file=", "", grep("^--file=", commandArgs(), value = TRUE))
rounds <- if (length(args) >= 1) as.integer(args[1]) else 5L
reps <- if (length(args) >= 2) as.integer(args[2]) else 5L
settings <- list(default = character(0), grow = "R_GC_MEM_GROW=3",
  none = c("R_VSIZE=6G", "R_NSIZE=30000000"))
rows <- list()
for (round in seq_len(rounds)) for (setting in names(settings)) {
  out <- system2(file.path(R.home("bin"), "Rscript"), c(script, "--case", reps), stdout = TRUE, stderr = TRUE,
    env = settings[[setting]])
  after <- out[seq(match("TIMED", out), length(out))]
  res <- sub("^RESULT ", "", grep("^RESULT", out, value = TRUE))
  rows[[length(rows) + 1L]] <- data.frame(round = round, setting = setting,
    seconds = as.numeric(strsplit(res, ",")[[1]]),
    collections = length(grep("^Garbage collection", after)) / reps,
    full = length(grep("^Garbage collection.*level 2", after)) / reps)
}
x <- do.call(rbind, rows)
med <- aggregate(cbind(seconds, collections, full) ~ setting, x, stats::median)
med <- med[match(names(settings), med$setting), ]
cat(sprintf("n = 20,000, per-pair standard errors, cor given; %d rounds x %d fits + tables per setting (medians)\n",
  rounds, reps))
cat(sprintf("%-8s %.3f s  collections a fit %.1f (full %.1f)\n", med$setting, med$seconds, med$collections, med$full),
  sep = "")
