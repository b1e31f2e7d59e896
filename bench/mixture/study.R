# The mixture prior's calibration study: for each scenario of scenarios.R
# and each seed, one data set of n = 20,000 pairs, every method of
# methods.R, and the FDP and power of the signal, sign-1 and sign-2 lists
# at 5 % and 10 %. Each (scenario, seed) is saved under
# build/bench/mixture/raw/ as soon as it is done, so the study resumes
# where it stopped; summarise.R writes the table. After `make r-install`:
#   R_LIBS=build/rlib Rscript bench/mixture/study.R SETS [CORES] [SCENARIO...]
# (defaults: 20 sets, 6 processes, every scenario).
suppressPackageStartupMessages(library(dorvane))
# mixsqp's imports (irlba, Matrix) take about 3 s to load: once here, not
# in every forked task.
invisible(loadNamespace("mixsqp"))
here <- dirname(sub("^--file=", "", grep("^--file=", commandArgs(), value = TRUE)))
source(file.path(here, "scenarios.R"))
source(file.path(here, "methods.R"))
source(file.path(here, "scratch.R"))

args <- commandArgs(trailingOnly = TRUE)
sets <- if (length(args) >= 1) as.integer(args[1]) else 20L
cores <- if (length(args) >= 2) as.integer(args[2]) else 6L
chosen <- if (length(args) >= 3) args[-(1:2)] else names(scenarios)
n <- 20000L
# DORVANE_STUDY_METHODS (comma-separated, e.g. "mixture,oracle") runs only
# those methods, for quick comparisons of a change to one of them.
only <- Sys.getenv("DORVANE_STUDY_METHODS")
if (nzchar(only)) methods <- methods[intersect(names(methods), strsplit(only, ",", fixed = TRUE)[[1]])]

# DORVANE_STUDY_RAW names the directory the data sets are saved in (raw by
# default; summarise.R reads every raw* directory of study_scratch), so
# that a method added later runs on the same data sets without redoing the
# others.
raw_dir <- file.path(study_scratch, Sys.getenv("DORVANE_STUDY_RAW", "raw"))
raw_file <- function(scenario, seed) file.path(raw_dir, scenario, sprintf("%03d.rds", seed))

run_one <- function(task) {
  path <- raw_file(task$scenario, task$seed)
  if (file.exists(path)) return(invisible())
  set.seed(study_seed(task$scenario, task$seed))
  d <- scenarios[[task$scenario]](n)
  state <- new.env()
  rows <- list()
  for (m in names(methods)) {
    t0 <- proc.time()[["elapsed"]]
    post <- methods[[m]](d, state)
    if (is.null(post)) next
    e <- list_errors(post, d)
    e$method <- m
    e$seconds <- proc.time()[["elapsed"]] - t0
    e$signal_share <- attr(post, "signal_share") %||% NA_real_
    e$cor <- attr(post, "cor") %||% NA_real_
    factors <- attr(post, "null_factors") %||% c(NA_real_, NA_real_)
    e$null_factor1 <- factors[1]
    e$null_factor2 <- factors[2]
    rows[[m]] <- e
  }
  out <- do.call(rbind, rows)
  out$scenario <- task$scenario
  out$seed <- task$seed
  dir.create(dirname(path), recursive = TRUE, showWarnings = FALSE)
  saveRDS(out, paste0(path, ".part"))
  file.rename(paste0(path, ".part"), path)
  invisible()
}
`%||%` <- function(a, b) if (is.null(a)) b else a

dir.create(raw_dir, recursive = TRUE, showWarnings = FALSE)
writeLines(as.character(cores), file.path(raw_dir, "processes"))
tasks <- unlist(lapply(seq_len(sets), function(seed) lapply(chosen, function(s) list(scenario = s, seed = seed))),
  recursive = FALSE)
res <- parallel::mclapply(tasks, function(t) try(run_one(t)), mc.cores = cores, mc.preschedule = FALSE)
bad <- vapply(res, inherits, NA, "try-error")
if (any(bad)) {
  for (i in which(bad)) message(tasks[[i]]$scenario, " seed ", tasks[[i]]$seed, ": ", res[[i]])
}
cat(sum(!bad), "of", length(tasks), "tasks done\n")
