# What both conditions scripts (study.R, shapes.R) start from: their two
# arguments (data sets per scenario, cores: at most 3), the pairs per data
# set, where they read and write, the package under test (build/rlib, or
# the library DORVANE_LIB names) and the scenarios. Run from the
# repository's root.
args <- commandArgs(TRUE)
reps <- if (length(args) >= 1) as.integer(args[1]) else 20L
cores <- min(3L, if (length(args) >= 2) as.integer(args[2]) else 3L)
n <- 20000L
here <- "bench/conditions"
out_dir <- "bench/results/conditions"
library(dorvane, lib.loc = Sys.getenv("DORVANE_LIB", "build/rlib"))
source(file.path(here, "scenarios.R"))
