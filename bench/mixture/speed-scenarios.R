# The default fit + posterior table at 20,000 pairs on each scenario of
# the calibration study (scenarios.R), as the study calls it (methods.R's
# public_fit(): one sigma, or per-pair standard errors with `cor` given,
# or left to be estimated in (h)). One process, one core, SETS data sets
# per scenario (the study's seeds 1..SETS); each data set is fitted once
# to warm up and then timed REPS times. The study's own `seconds` column
# is not this: it runs 13 fits at once.
#   R_LIBS=build/rlib Rscript bench/mixture/speed-scenarios.R [SETS] [REPS]
# Writes bench/results/mixture/SPEED-scenarios.md.
# mixsqp's namespace loads with each data set's warm-up fit, untimed.
suppressPackageStartupMessages(library(dorvane))
here <- dirname(sub("^--file=", "", grep("^--file=", commandArgs(), value = TRUE)))
source(file.path(here, "scenarios.R"))
source(file.path(here, "methods.R"))

args <- commandArgs(trailingOnly = TRUE)
sets <- if (length(args) >= 1) as.integer(args[1]) else 5L
reps <- if (length(args) >= 2) as.integer(args[2]) else 3L
n <- 20000L

rows <- list()
for (s in names(scenarios)) {
  for (seed in seq_len(sets)) {
    set.seed(study_seed(s, seed))
    d <- scenarios[[s]](n)
    public_fit(d, "mixture")
    t <- replicate(reps, system.time(public_fit(d, "mixture"))[["elapsed"]])
    rows[[length(rows) + 1L]] <- data.frame(scenario = s, seed = seed, seconds = stats::median(t))
  }
}
x <- do.call(rbind, rows)
per <- aggregate(seconds ~ scenario, x, function(v) c(median = stats::median(v), max = max(v)))
per <- data.frame(scenario = per$scenario, median = per$seconds[, "median"], max = per$seconds[, "max"])
per <- per[match(names(scenarios), per$scenario), ]

lines <- c("# The default fit + table on each scenario of the study", "",
  sprintf("20,000 pairs (the o_n scenarios at their own 300 to 5,000), %d data sets per scenario (the study's seeds), each timed %d times after a warm-up fit (median of the %d), one process, one core, %s. Seconds per fit + posterior table.", sets, reps, reps, format(Sys.Date())), "",
  "| scenario | median over data sets (s) | slowest data set (s) |", "|---|---|---|",
  sprintf("| %s | %.2f | %.2f |", per$scenario, per$median, per$max), "",
  sprintf("All data sets: median %.2f s, slowest %.2f s.", stats::median(x$seconds), max(x$seconds)))
writeLines(lines, file.path(here, "..", "results", "mixture", "SPEED-scenarios.md"))
writeLines(lines)
