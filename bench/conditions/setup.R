# What both conditions scripts (study.R, shapes.R) start from: their two
# arguments (data sets per scenario, cores: at most 3), the pairs per data
# set, where they read and write, the package under test (build/rlib, or
# the library DORVANE_LIB names), the scenarios and how a list is scored.
# Run from the repository's root.
args <- commandArgs(TRUE)
reps <- if (length(args) >= 1) as.integer(args[1]) else 20L
cores <- min(3L, if (length(args) >= 2) as.integer(args[2]) else 3L)
n <- 20000L
here <- "bench/conditions"
out_dir <- "bench/results/conditions"
library(dorvane, lib.loc = Sys.getenv("DORVANE_LIB", "build/rlib"))
source(file.path(here, "scenarios.R"))

# A fit's list `by` at `fdr` against the true effects t1, t2: the list,
# its rows, the pairs of the true kind, and which listed pairs are right
# (for differ: the difference's sign).
scored_list <- function(fit, fdr, by, t1, t2) {
  found <- dorvane_discoveries(fit, fdr, by = by)
  r <- as.integer(rownames(found))
  true_set <- switch(by, only1 = t1 != 0 & t2 == 0, only2 = t2 != 0 & t1 == 0, differ = t1 != t2)
  right <- switch(by, only1 = true_set[r], only2 = true_set[r],
    differ = sign(t1[r] - t2[r]) == sign(found$mean_diff))
  list(found = found, r = r, true_set = true_set, right = right)
}
