# predict() and dorvane_discoveries() with the default (mixture) prior
# against the normal prior's, on the same data, in one R process: each
# round calls every case once, cases interleaved, so the machine's load
# falls on all alike. One sigma for all pairs, three-part effects
# (bench/mixture/speed-data.R's draw()).
#   Rscript bench/passes/lists.R LIB N [ROUNDS]
# Prints the medians (seconds) and the mixture / normal ratios.
args <- commandArgs(trailingOnly = TRUE)
here <- dirname(sub("^--file=", "", grep("^--file=", commandArgs(), value = TRUE)))
.libPaths(c(normalizePath(args[1]), .libPaths()))
suppressPackageStartupMessages(library(dorvane))
source(file.path(here, "..", "mixture", "speed-data.R"))
n <- as.numeric(args[2])
rounds <- if (length(args) >= 3) as.integer(args[3]) else 3L
d <- draw(n, 20261221)
fits <- list(mixture = dorvane_fit(d$w1, d$w2, sigma = c(1, 0.3, 1)),
  normal = dorvane_fit(d$w1, d$w2, sigma = c(1, 0.3, 1), prior = "normal"))
calls <- list(
  predict = function(fit) predict(fit),
  signal = function(fit) dorvane_discoveries(fit, 0.05),
  sign1 = function(fit) dorvane_discoveries(fit, 0.05, by = "sign1"),
  only1 = function(fit) dorvane_discoveries(fit, 0.05, by = "only1")
)
rows <- list()
for (round in seq_len(rounds)) for (call in names(calls)) for (prior in names(fits)) {
  if (call == "only1" && prior == "normal") next
  gc()
  t <- system.time(out <- calls[[call]](fits[[prior]]))[["elapsed"]]
  rows[[length(rows) + 1L]] <- data.frame(call = call, prior = prior, seconds = t, rows = nrow(out))
}
x <- do.call(rbind, rows)
med <- tapply(x$seconds, list(x$call, x$prior), stats::median)
listed <- tapply(x$rows, list(x$call, x$prior), max)
cat(sprintf("n = %g; %d rounds; kept components %d; medians in seconds; load: %s\n", n, rounds,
  nrow(fits$mixture$components), trimws(system("uptime", intern = TRUE))))
for (call in names(calls)) {
  cat(sprintf("%-8s mixture %7.3f (%d rows) | normal %7.3f (%s rows) | mixture / normal %s\n", call,
    med[call, "mixture"], listed[call, "mixture"], med[call, "normal"], listed[call, "normal"],
    if (is.na(med[call, "normal"])) "-" else sprintf("%.2f", med[call, "mixture"] / med[call, "normal"])))
}
