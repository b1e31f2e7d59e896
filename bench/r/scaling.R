# Usage: R_LIBS=build/rlib Rscript bench/r/scaling.R [N] [CORES] [REPS]
#   defaults: N = 1e7, CORES = 8, REPS = 3
# Scaling with workers, at n = N pairs (the model of speed.R), with the
# times taken side by side in one process, repetition by repetition, so
# that the machine's load falls on both sides of each ratio:
# - a second fit (other settings, update()) on data already kept on a
#   socket cluster of CORES workers (dorvane_cluster()) against the same
#   fit on one core, and the set-up such a fit pays (its workers build
#   their chunks); the same on a plain parallel::makePSOCKcluster(), whose
#   workers' replies wait for the delayed acknowledgement;
# - the fit with CORES workers of its own (cores =) against one core;
# - sending the data to the cluster (the first fit) against that fit;
# - predict() and dorvane_discoveries() against "bare", the routines' own
#   .C calls on the same data on one core (odds and posterior mean);
# - confint() on the kept data against one core;
# - the mixture prior (the default): its fit on one core against the same
#   fit with CORES workers of its own (cores =) and against a second fit
#   on the data kept on the cluster; and the discovery lists of both
#   priors computed here against those computed on the workers that keep
#   the data (each worker its own lfdr, only the candidates sent back).
# Rewrites the scaling section of bench/results/r/SPEED.md (between its markers)
# and prints it.
suppressPackageStartupMessages(library(dorvane))
script <- sub("^--file=", "", grep("^--file=", commandArgs(), value = TRUE))
args <- commandArgs(trailingOnly = TRUE)
n <- as.numeric(if (length(args) > 0) args[[1]] else 1e7)
cores <- as.integer(if (length(args) > 1) args[[2]] else 8)
reps <- as.integer(if (length(args) > 2) args[[3]] else 3)

sigma <- c(1, 0.3, 1.5)
vprior <- c(4, 1.2, 1)
d <- dorvane_simulate(n, 0.2, vprior, sigma, seed = 20261221)[c("w1", "w2")]
w1 <- d$w1
w2 <- d$w2

source(file.path(dirname(script), "measure.R"))

started <- Sys.time()
serial <- dorvane_fit(d, sigma = sigma, prior = "normal")
pk <- function(m) c(m[1, 1], m[1, 2], m[2, 2])
fitted_v <- pk(serial$vprior)
p_hat <- coef(serial)[["p"]]
bare <- bare_timer(w1, w2, fitted_v, sigma, p_hat)

t_start_cluster <- elapsed(cl <- dorvane_cluster(cores))
t_first <- elapsed(on_cluster <- dorvane_fit(d, sigma = sigma, prior = "normal", cluster = cl))
plain <- parallel::makePSOCKcluster(cores)
on_plain <- dorvane_fit(d, sigma = sigma, prior = "normal", cluster = plain)
t_first_serial <- elapsed(dorvane_fit(d, sigma = sigma, prior = "normal"))
identical_fit <- identical(coef(on_cluster), coef(serial)) && identical(on_cluster$loglik, serial$loglik)
units <- dorvane:::standard_units(sigma)

# predict() on the cluster with its columns coming back through files in
# `dir` (tempdir() by default), or through the sockets (FALSE).
with_exchange <- function(dir, expr) {
  old <- options(dorvane.exchange_dir = dir)
  on.exit(options(old))
  expr
}

rows <- list()
for (r in seq_len(reps)) {
  row <- c(
    second_serial = elapsed(s1 <- update(serial, nullweight = 2)),
    second_cluster = elapsed(s8 <- update(on_cluster, nullweight = 2)),
    second_plain = elapsed(s8_plain <- update(on_plain, nullweight = 2)),
    fit_serial = elapsed(f1 <- dorvane_fit(d, sigma = sigma, prior = "normal")),
    fit_cores = elapsed(f8 <- dorvane_fit(d, sigma = sigma, prior = "normal", cores = cores)),
    setup = elapsed({
      ev <- dorvane:::resident_evaluator(on_cluster$resident, units$scale, units$sigma)
      ev$close()
    }),
    bare = bare(),
    predict_serial = elapsed(p1 <- predict(serial)),
    predict_cluster = elapsed(p8 <- predict(on_cluster)),
    predict_cluster_shm = elapsed(p8_shm <- with_exchange("/dev/shm", predict(on_cluster))),
    predict_cluster_sockets = if (r == 1) elapsed(p8_sockets <- with_exchange(FALSE, predict(on_cluster))) else NA,
    discoveries = elapsed(found <- dorvane_discoveries(serial, fdr = 0.05)),
    discoveries_cluster = elapsed(found8 <- dorvane_discoveries(on_cluster, fdr = 0.05))
  )
  rows[[r]] <- row
  same <- identical(coef(s1), coef(s8)) && identical(coef(s1), coef(s8_plain)) && identical(coef(f1), coef(f8)) &&
    identical(p1, p8) && identical(p1, p8_shm) && identical(found, found8) &&
    (r > 1 || identical(p1, p8_sockets))
  if (!same) identical_fit <- FALSE
  rm(p1, p8, p8_shm, found, found8, s8_plain, f1, f8)
  if (r == 1) rm(p8_sockets)
}
# One profile interval (a dozen refits) once each way: long at large n.
t_confint <- c(serial = elapsed(c1 <- confint(serial, "rho")), cluster = elapsed(c8 <- confint(on_cluster, "rho")))
if (!identical(c1, c8)) identical_fit <- FALSE
parallel::stopCluster(plain)
times <- do.call(rbind, rows)
med <- apply(times, 2, stats::median, na.rm = TRUE)
ratio <- function(a, b) stats::median(times[, a] / times[, b], na.rm = TRUE)

# The mixture prior: one core, workers of the fit's own, and a second fit
# on the data kept on the cluster (the first one sends them).
without_workers <- function(fit) {
  fit$call <- NULL
  fit$resident <- NULL
  fit
}
# The weights' solver loads once per process (about 2 s), not per fit.
invisible(loadNamespace("mixsqp"))
mix_first <- elapsed(mix_cluster <- dorvane_fit(d, sigma = sigma, cluster = cl))
mix_rows <- list()
for (r in seq_len(reps)) {
  mix_rows[[r]] <- c(
    mix_serial = elapsed(m1 <- dorvane_fit(d, sigma = sigma)),
    mix_cores = elapsed(m8 <- dorvane_fit(d, sigma = sigma, cores = cores)),
    mix_second_serial = elapsed(u1 <- update(m1, nullweight = 2)),
    mix_second_cluster = elapsed(u8 <- update(mix_cluster, nullweight = 2)),
    mix_discoveries = elapsed(f1 <- dorvane_discoveries(m1, fdr = 0.05)),
    mix_discoveries_cluster = elapsed(f8 <- dorvane_discoveries(mix_cluster, fdr = 0.05))
  )
  same <- identical(without_workers(m1), without_workers(m8)) && identical(without_workers(m1), without_workers(mix_cluster)) &&
    identical(without_workers(u1), without_workers(u8)) && identical(f1, f8)
  if (!same) identical_fit <- FALSE
  rm(m1, m8, u1, u8, f1, f8)
}
mix_times <- do.call(rbind, mix_rows)
data_mb <- 16 * n / 2^20
mix_med <- apply(mix_times, 2, stats::median)
mix_ratio <- function(a, b) stats::median(mix_times[, a] / mix_times[, b])
parallel::stopCluster(cl)

fmt <- function(x, digits = 2) formatC(x, format = "f", digits = digits)
lines <- c(
  "<!-- scaling:begin -->",
  "## Scaling with workers",
  "",
  sprintf(paste0("Written by `bench/r/scaling.R` (run %s UTC, %.0f s, dorvane %s). n = %s pairs, a socket ",
    "cluster of %d workers on this machine (`dorvane_cluster()`), the normal prior unless the row says the mixture; %d repetitions, each taking every time below side by side; ",
    "medians, and ratios as medians of the per-repetition ratios. Load average at the end: %s (15 cores, ",
    "shared)."),
    format(started, "%Y-%m-%d %H:%M", tz = "UTC"), as.numeric(difftime(Sys.time(), started, units = "secs")),
    as.character(utils::packageVersion("dorvane")), format(n, big.mark = ",", scientific = FALSE), cores, reps,
    paste(readLines("/proc/loadavg"), collapse = " ")),
  "",
  "| what | time | against | ratio | target |",
  "|---|---|---|---|---|",
  sprintf("| second fit on the kept data (`update(fit, nullweight = 2)`), %d workers | %s s | the same fit on one core, %s s | %sx faster | >= 5x |",
    cores, fmt(med[["second_cluster"]]), fmt(med[["second_serial"]]), fmt(ratio("second_serial", "second_cluster"), 1)),
  sprintf("| its set-up (the workers build their chunks from the kept shares) | %s s | | | <= 0.05 s |",
    fmt(med[["setup"]], 3)),
  sprintf("| the same second fit on a plain `parallel::makePSOCKcluster(%d)` (replies wait for the delayed acknowledgement) | %s s | one core | %sx faster; %sx the time on `dorvane_cluster()` | |",
    cores, fmt(med[["second_plain"]]), fmt(ratio("second_serial", "second_plain"), 1),
    fmt(ratio("second_plain", "second_cluster"), 2)),
  sprintf("| fit with workers of its own (`cores = %d`, forked) | %s s | one core, %s s | %sx faster | |",
    cores, fmt(med[["fit_cores"]]), fmt(med[["fit_serial"]]), fmt(ratio("fit_serial", "fit_cores"), 1)),
  sprintf("| first fit on the cluster (the data sent once, %.0f MB) | %s s | the fit on one core, %s s | %sx | |",
    data_mb, fmt(t_first), fmt(t_first_serial), fmt(t_first_serial / t_first, 1)),
  sprintf("| `predict()`, one core | %s s | bare `.C` odds + posterior mean, %s s | %sx bare | <= 8x |",
    fmt(med[["predict_serial"]]), fmt(med[["bare"]]), fmt(ratio("predict_serial", "bare"), 1)),
  sprintf("| `predict()`, fit on the cluster (the table on the workers, its columns back through files in `tempdir()`) | %s s | bare | %sx bare; %sx faster than one core | <= 4x |",
    fmt(med[["predict_cluster"]]), fmt(ratio("predict_cluster", "bare"), 1), fmt(ratio("predict_serial", "predict_cluster"), 1)),
  sprintf("| the same through files in /dev/shm | %s s | bare | %sx bare | |",
    fmt(med[["predict_cluster_shm"]]), fmt(ratio("predict_cluster_shm", "bare"), 1)),
  sprintf("| the same through the sockets (`options(dorvane.exchange_dir = FALSE)`, for workers on other hosts; one run) | %s s | bare | %sx bare | |",
    fmt(med[["predict_cluster_sockets"]]), fmt(ratio("predict_cluster_sockets", "bare"), 1)),
  sprintf("| `dorvane_discoveries(fdr = 0.05)` | %s s | bare | %sx bare | <= 3x |",
    fmt(med[["discoveries"]]), fmt(ratio("discoveries", "bare"), 1)),
  sprintf("| `dorvane_discoveries(fdr = 0.05)`, fit on the cluster (lfdr on the workers) | %s s | here, %s s | %sx faster; %sx bare | |",
    fmt(med[["discoveries_cluster"]]), fmt(med[["discoveries"]]), fmt(ratio("discoveries", "discoveries_cluster"), 1),
    fmt(ratio("discoveries_cluster", "bare"), 1)),
  sprintf("| mixture prior: fit, `cores = %d` | %s s | one core, %s s | %sx faster | |",
    cores, fmt(mix_med[["mix_cores"]]), fmt(mix_med[["mix_serial"]]), fmt(mix_ratio("mix_serial", "mix_cores"), 1)),
  sprintf("| mixture prior: second fit on the kept data (`update(fit, nullweight = 2)`), %d workers | %s s | one core, %s s | %sx faster | |",
    cores, fmt(mix_med[["mix_second_cluster"]]), fmt(mix_med[["mix_second_serial"]]),
    fmt(mix_ratio("mix_second_serial", "mix_second_cluster"), 1)),
  sprintf("| mixture prior: first fit on the cluster (the data sent once; one run) | %s s | | | |", fmt(mix_first)),
  sprintf("| mixture prior: `dorvane_discoveries(fdr = 0.05)`, fit on the cluster | %s s | here, %s s | %sx faster | |",
    fmt(mix_med[["mix_discoveries_cluster"]]), fmt(mix_med[["mix_discoveries"]]),
    fmt(mix_ratio("mix_discoveries", "mix_discoveries_cluster"), 1)),
  sprintf("| `confint(fit, \"rho\")` on the kept data (one run) | %s s | one core, %s s | %sx faster | |",
    fmt(t_confint[["cluster"]]), fmt(t_confint[["serial"]]), fmt(t_confint[["serial"]] / t_confint[["cluster"]], 1)),
  "",
  sprintf("Starting the cluster took %s s. Every result on the cluster was identical to one core's: %s.",
    fmt(t_start_cluster), if (identical_fit) "yes" else "NO"),
  "",
  sprintf(paste("Round trips: on R 4.2 a worker's reply of more than a few kB waits about 40 ms when the",
    "worker's socket delays short writes (Nagle's algorithm, against this process's delayed",
    "acknowledgement: 1,000 numbers back from each of 4 workers took 43 ms a call, one number 1 ms), and",
    "every evaluation on the workers waits for such replies (one vector of sums per chunk, 235 kB at 10^7).",
    "The workers the package starts (`cores =`, the command line's `--cores`) and those of",
    "`dorvane_cluster()` open their sockets with `options(socketOptions = \"no-delay\")`, and such a call",
    "takes 1 ms; the option set in this process alone does not help, and a running cluster's sockets",
    "cannot be changed. On the plain `parallel::makePSOCKcluster()` the second fit takes %sx the time."),
    fmt(ratio("second_plain", "second_cluster"), 2)),
  "",
  "What stops the targets that are missed (measured on this code):",
  "",
  if (ratio("second_serial", "second_cluster") < 5) {
    paste("- *Second fit, 5x on 8 workers*: its four evaluations on all the data take about 0.15 s each",
      "on the workers (an eighth of one core's 1.15 s: they scale, but on a shared machine the eight",
      "workers compete with other work), and this process's own part is small (timed at 10^7 under a",
      "load of 12-14: about 0.1 s of CPU a fit, of which 0.03 s checks the data again and 0.02 s is the",
      "set-up; the replies, 235 kB an evaluation, come back at once since the sockets do not delay).")
  },
  if (ratio("discoveries", "bare") > 3) {
    paste("- *`dorvane_discoveries()`, 3x bare on one core* (Rprof at 10^7): lfdr for every pair (one",
      "pass of the odds routine) takes a third of the time; the s-values of the listed pairs another",
      "third: the posterior columns of every pair with lfdr up to the largest lfsr in the list (at",
      "fdr = 0.05 about 600,000 pairs beyond the 370,000 listed) and a sort of each sign's pool; the",
      "listed pairs' own columns a tenth, and the scans of the lfdr column for each doubling of the",
      "bound (0.02 s each) a tenth.")
  },
  paste("- *predict(), 8x bare on one core*: the three list error rates alone (a radix `order()`, a gather,",
    "a running mean and a scatter each) take about 6x bare; see \"predict() on one core\" above",
    "(`bench/r/predict-speed.R`)."),
  if (ratio("predict_cluster", "bare") > 4) {
    sprintf(paste("- *predict() on 8 workers with the data kept there* (4x bare): %.1fx. Its critical path",
      "(timed inside the workers at 10^7, load 1.6-1.8, `bench/r/predict-workers.R`): the table, each worker",
      "writing its share into the column files (0.10-0.37 s), then the list rates sorted between all the",
      "workers, each a range of every local rate: grouping the rows by range (0.15 s), sorting the ranges,",
      "passing each running sum on and taking the means (0.31-0.53 s a worker), writing the rates back",
      "(0.1 s); this process reads the nine table columns meanwhile and the three rate columns after (0.15",
      "s). What remains is the radix sorts and this process's reading of twelve 80 MB columns."),
      ratio("predict_cluster", "bare"))
  },
  paste("- *The mixture fit on workers*: only its passes over all the pairs run there (at 10^7 on one core",
    "about 2.9 s for the log-likelihood of the weights and 0.7 s for the largest effect, of 7.9 s). The rest",
    "is in this process and does not depend on n: the mixsqp solves (about 0.1 s for 5,000 pairs by 118",
    "coarse components and 0.3-0.6 s for the fine refit on 50,000 pairs, each on a working set of columns,",
    "then the pruning's trials), the normal prior's V on 20,000 pairs (0.2 s), the mixture's view of the",
    "data (0.2 s at 10^7) and, with `cores =`, forking the workers; with the noise correlation estimated",
    "its two profiles and the fit between them add about a second fit."),
  paste("- *The discovery list on the workers*: lfdr for every pair is computed there; what remains here",
    "is the posterior columns of the candidates (for the s-values, every pair with lfdr up to the largest",
    "lfsr in the list, which for the mixture are the costly columns), their sorts and the round trips."),
  "",
  "Per repetition (seconds):",
  "",
  times_table(times, fmt),
  "",
  times_table(mix_times, fmt),
  "<!-- scaling:end -->"
)

write_marked_section(file.path(dirname(script), "..", "results", "r", "SPEED.md"), "scaling", lines)
