# Five gross outliers (200-1000 in each coordinate) among 5,000 pairs with
# 20 % signal (scenario j of scenarios.R at n = 5,000): how far they move
# the share of signal the fit gives the other pairs (the mean posterior
# probability of signal over those pairs), against the fit without them.
# The study's own seeds. After `make r-install`:
#   R_LIBS=build/rlib Rscript bench/mixture/outliers.R [SETS]
suppressPackageStartupMessages(library(dorvane))
here <- dirname(sub("^--file=", "", grep("^--file=", commandArgs(), value = TRUE)))
source(file.path(here, "scenarios.R"))
args <- commandArgs(trailingOnly = TRUE)
sets <- if (length(args) >= 1) as.integer(args[1]) else 20L
share_of_others <- function(b1, b2, others) {
  fit <- suppressWarnings(dorvane_fit(b1, b2, sigma = c(1, 0, 1), keep_data = TRUE))
  mean(predict(fit)$prob[others])
}
rows <- lapply(seq_len(sets), function(seed) {
  set.seed(study_seed("j_outliers", seed))
  d <- scenarios$j_outliers(5000)
  outlier <- abs(d$th1) >= 200
  with_them <- share_of_others(d$b1, d$b2, !outlier)
  without <- share_of_others(d$b1[!outlier], d$b2[!outlier], TRUE)
  data.frame(seed = seed, with_outliers = with_them, without = without, moved = with_them - without)
})
x <- do.call(rbind, rows)
cat(sprintf("%d data sets; share of signal among the other pairs: mean %.4f with the outliers, %.4f without; moved by %.4f on average, at most %.4f (%+.4f)\n",
  nrow(x), mean(x$with_outliers), mean(x$without), mean(abs(x$moved)), max(abs(x$moved)), x$moved[which.max(abs(x$moved))]))
