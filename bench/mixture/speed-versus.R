# The mixture fit + posterior table at n = 20,000 pairs, two installed
# versions of the package side by side: each round runs every case once
# in a fresh R process per version, versions interleaved, so the machine's
# load falls on both alike. Three cases: one sigma for all pairs (the
# default fit), per-pair standard errors with `cor` given, and per-pair
# standard errors with the noise correlation estimated. Each process
# warms up with one fit, then times REPS fits + tables.
#   Rscript bench/mixture/speed-versus.R OLD_LIB NEW_LIB [ROUNDS] [REPS] [N] [CASES]
# Prints the medians per case and version, and the ratio new / old. N
# (default 20,000) sets the number of pairs, CASES (comma-separated) the
# cases run.
args <- commandArgs(trailingOnly = TRUE)

if (length(args) && args[1] == "--case") {
  .libPaths(c(args[2], .libPaths()))
  suppressPackageStartupMessages(library(dorvane))
  invisible(loadNamespace("mixsqp"))
  here <- dirname(sub("^--file=", "", grep("^--file=", commandArgs(), value = TRUE)))
  # The data of speed.R, so the figures compare with SPEED.md
  # (bench/results/mixture/).
  source(file.path(here, "speed-data.R"))
  data <- speed_data(as.integer(args[5]))
  d <- data$one_sigma
  pp <- data$per_pair
  run <- switch(args[3],
    sigma = function() {
      fit <- dorvane_fit(d$w1, d$w2, sigma = c(1, 0.3, 1), prior = "mixture", keep_data = FALSE)
      predict(fit, newdata = cbind(w1 = d$w1, w2 = d$w2))
    },
    cor_given = function() {
      fit <- dorvane_fit(pp$b1, pp$b2, se1 = pp$se1, se2 = pp$se2, cor = 0.3, prior = "mixture", keep_data = FALSE)
      predict(fit, newdata = pp)
    },
    cor_estimated = function() {
      fit <- dorvane_fit(pp$b1, pp$b2, se1 = pp$se1, se2 = pp$se2, prior = "mixture", keep_data = FALSE)
      predict(fit, newdata = pp)
    })
  invisible(run())
  times <- replicate(as.integer(args[4]), system.time(run())[["elapsed"]])
  cat(sprintf("RESULT %s\n", paste(times, collapse = ",")))
  quit(save = "no")
}

script <- sub("^--file=", "", grep("^--file=", commandArgs(), value = TRUE))
libs <- c(old = normalizePath(args[1]), new = normalizePath(args[2]))
rounds <- if (length(args) >= 3) as.integer(args[3]) else 3L
reps <- if (length(args) >= 4) as.integer(args[4]) else 5L
n <- if (length(args) >= 5) as.numeric(args[5]) else 20000
cases <- if (length(args) >= 6) strsplit(args[6], ",", fixed = TRUE)[[1]] else c("sigma", "cor_given", "cor_estimated")
rows <- list()
for (round in seq_len(rounds)) for (case in cases) for (version in names(libs)) {
  out <- system2(file.path(R.home("bin"), "Rscript"), c(script, "--case", libs[[version]], case, reps, format(n, scientific = FALSE)),
    stdout = TRUE, stderr = FALSE)
  res <- strsplit(sub("^RESULT ", "", grep("^RESULT", out, value = TRUE)), " ")[[1]]
  rows[[length(rows) + 1L]] <- data.frame(round = round, case = case, version = version,
    seconds = as.numeric(strsplit(res[1], ",")[[1]]))
}
x <- do.call(rbind, rows)
med <- aggregate(seconds ~ case + version, x, stats::median)
wide <- reshape(med, idvar = "case", timevar = "version", direction = "wide")
wide <- wide[match(cases, wide$case), ]
wide$ratio <- wide$seconds.new / wide$seconds.old
cat(sprintf("n = %s; %d rounds x %d fits + tables per case and version (medians, seconds)\n",
  format(n, big.mark = ",", scientific = FALSE), rounds, reps))
cat(sprintf("%-14s old %.3f  new %.3f  new/old %.2f\n", wide$case, wide$seconds.old, wide$seconds.new, wide$ratio),
  sep = "")
