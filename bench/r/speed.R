# Usage: R_LIBS=build/rlib Rscript bench/r/speed.R [N] [N_LARGE] [CORES]
#   defaults: N = 1e7, N_LARGE = 1e8 (0 to skip), CORES = 8,14
# Speed where users meet it, side by side in one run at n = N
# (p = 0.2, V = [[4, 1.2], [1.2, 1]], Sigma = [[1, .3], [.3, 1.5]]). Every
# time is also given in units: one unit is one bare .C likelihood pass plus
# one bare .C odds pass over all N pairs (outputs preallocated,
# NAOK = TRUE), measured in the same run. Measures the fit on one core
# (time, counts, peak memory), summary(), predict() against its bare .C
# calls, fits on CORES, a PSOCK cluster of 2 against cores = 2 (and their
# bits against cores = 1), chunk sizes (time, page faults, system time), the
# fit at N_LARGE on the first of CORES (time, summed PSS), and Newton's
# optimum against L-BFGS-B's at n = 1e5. Writes bench/r/SPEED.md beside
# this script and prints it.
suppressPackageStartupMessages(library(dorvane))
script_dir <- dirname(sub("^--file=", "", grep("^--file=", commandArgs(), value = TRUE)))
args <- commandArgs(trailingOnly = TRUE)
child <- length(args) && args[[1]] == "--memory"
n <- as.numeric(if (length(args) > 0 && !child) args[[1]] else 1e7)
n_large <- as.numeric(if (length(args) > 1 && !child) args[[2]] else 1e8)
core_counts <- as.integer(strsplit(if (length(args) > 2 && !child) args[[3]] else "8,14", ",")[[1]])
started <- Sys.time()

p_true <- 0.2
vprior <- c(4, 1.2, 1)
sigma <- c(1, 0.3, 1.5)
par_true <- c(p_true, 4, 0.6, 1)

# Pairs from the model, drawn in blocks of 1e7 so no full-length
# temporaries beyond w1 and w2 exist; the same at any n for the same seed.
draw_pairs <- function(n, seed) {
  block <- 1e7
  w1 <- double(n)
  w2 <- double(n)
  for (b in seq_len(ceiling(n / block))) {
    rows <- ((b - 1) * block + 1):min(n, b * block)
    d <- dorvane_simulate(length(rows), p_true, vprior, sigma, seed = seed + b)
    w1[rows] <- d$w1
    w2[rows] <- d$w2
  }
  list(w1 = w1, w2 = w2)
}

# --- measuring --------------------------------------------------------------
status_kb <- function(field) {
  line <- grep(paste0("^", field, ":"), readLines("/proc/self/status"), value = TRUE)
  as.numeric(strsplit(trimws(sub(".*:", "", line)), " +")[[1]][1])
}
# Resets the peak resident set size (VmHWM) to the current one.
reset_peak <- function() writeLines("5", "/proc/self/clear_refs")
minor_faults <- function() as.numeric(strsplit(sub(".*\\) ", "", readLines("/proc/self/stat")), " ")[[1]][8])

# Runs expr once; elapsed and system time (own and children's), minor page
# faults of this process, and the rise of its peak RSS over the RSS before.
measure <- function(expr, env = parent.frame()) {
  expr <- substitute(expr)
  gc()
  reset_peak()
  rss0 <- status_kb("VmRSS")
  f0 <- minor_faults()
  t0 <- proc.time()
  value <- eval(expr, env)
  t1 <- proc.time()
  list(
    value = value,
    elapsed = (t1 - t0)[["elapsed"]],
    system = (t1 - t0)[["sys.self"]] + (t1 - t0)[["sys.child"]],
    faults = minor_faults() - f0,
    peak_rise_mb = (status_kb("VmHWM") - rss0) / 1024,
    peak_mb = status_kb("VmHWM") / 1024
  )
}

# The largest summed Pss of this process and its descendants (workers)
# while expr runs, sampled by pss-sampler.sh.
measure_pss <- function(expr, env = parent.frame()) {
  expr <- substitute(expr)
  out <- tempfile()
  stop_file <- tempfile()
  system2(file.path(script_dir, "pss-sampler.sh"), c(Sys.getpid(), out, stop_file), wait = FALSE)
  Sys.sleep(0.2)
  gc()
  t0 <- proc.time()
  value <- eval(expr, env)
  elapsed <- (proc.time() - t0)[["elapsed"]]
  file.create(stop_file)
  for (i in 1:100) if (!file.exists(out) || !length(readLines(out))) Sys.sleep(0.05) else break
  kb <- as.numeric(strsplit(readLines(out), " ")[[1]])
  unlink(c(out, stop_file))
  list(value = value, elapsed = elapsed, pss_mb = kb[2] / 1024, pss_rise_mb = (kb[2] - kb[1]) / 1024)
}

# Memory is measured in a fresh R process per case (this script run with
# --memory), so that the heap left behind by earlier steps cannot hide or
# inflate it: the process draws the data, then runs one call under both the
# peak-RSS and the summed-PSS measurements.
measure_memory <- function(expr, env = parent.frame()) {
  expr <- substitute(expr)
  gc()
  reset_peak()
  rss0 <- status_kb("VmRSS")
  r <- eval(substitute(measure_pss(e), list(e = expr)), env)
  r$peak_rise_mb <- (status_kb("VmHWM") - rss0) / 1024
  r
}
memory_child <- function(what, n, cores, out) {
  d <- draw_pairs(n, if (n > 1e7) 314159 else 20261221)
  w1 <- d$w1
  w2 <- d$w2
  rm(d)
  if (what == "fit") {
    r <- measure_memory(dorvane_fit(w1, w2, sigma = sigma, cores = cores, keep_data = FALSE))
    r$counts <- r$value$counts
  } else {
    fit <- dorvane_fit(w1, w2, sigma = sigma, keep_data = TRUE)
    r <- measure_memory(predict(fit))
    r$output_mb <- as.numeric(utils::object.size(r$value)) / 2^20
  }
  r$value <- NULL
  saveRDS(r, out)
}
if (length(args) && args[[1]] == "--memory") {
  memory_child(args[[2]], as.numeric(args[[3]]), as.integer(args[[4]]), args[[5]])
  quit(save = "no")
}
in_fresh_process <- function(what, n, cores = 1L) {
  out <- tempfile(fileext = ".rds")
  script <- sub("^--file=", "", grep("^--file=", commandArgs(), value = TRUE))
  status <- system2(file.path(R.home("bin"), "Rscript"), c(script, "--memory", what, format(n, scientific = FALSE), cores, out))
  if (status != 0 || !file.exists(out)) stop("the memory measurement of ", what, " at n = ", n, " failed")
  readRDS(out)
}

# --- the data and the unit ---------------------------------------------------
d <- draw_pairs(n, 20261221)
w1 <- d$w1
w2 <- d$w2
n_int <- as.integer(n)
data_mb <- 16 * n / 2^20
prob_out <- double(n)
odds_out <- double(n)
mean1_out <- double(n)
mean2_out <- double(n)
weight_in <- rep(1, n)

bare_lik <- function() {
  .C("Cdorvnegloglik", par = par_true, sigma = sigma, w1 = w2, w2 = w1, n = n_int,
    value = double(1), NAOK = TRUE, PACKAGE = "dorvane")$value
}
bare_odds <- function() {
  .C("Cdorvcalcodds", n = n_int, w1 = w1, w2 = w2, vprior = vprior, sigma = sigma,
    pprior = p_true, prob = prob_out, odds = odds_out, NAOK = TRUE, PACKAGE = "dorvane")
  invisible(NULL)
}
bare_postmean <- function() {
  .C("Cpostmean", n = n_int, w1 = w1, w2 = w2, vprior = vprior, sigma = sigma,
    weight = weight_in, mean1 = mean1_out, mean2 = mean2_out, NAOK = TRUE, PACKAGE = "dorvane")
  invisible(NULL)
}
elapsed_of <- function(f) {
  gc()
  system.time(f())[["elapsed"]]
}
unit_samples <- numeric(0)
measure_unit <- function(times = 3) {
  u <- replicate(times, elapsed_of(bare_lik) + elapsed_of(bare_odds))
  unit_samples <<- c(unit_samples, u)
  median(u)
}

fit_at <- function(cores = 1L, cluster = NULL, chunk_size = NULL, keep_data = FALSE, x1 = w1, x2 = w2) {
  args <- list(x1, x2, sigma = sigma, cores = cores, cluster = cluster, keep_data = keep_data)
  if (!is.null(chunk_size)) args$chunk_size <- chunk_size
  do.call(dorvane_fit, args)
}

load_before <- readLines("/proc/loadavg")
invisible(measure_unit(5))

# --- fit on one core, summary, predict -------------------------------------
fit_runs <- list()
for (round in 1:3) {
  fit_runs[[round]] <- measure(fit_at(1L, keep_data = TRUE))
  invisible(measure_unit(1))
}
fit1 <- fit_runs[[3]]$value
fit1_time <- median(vapply(fit_runs, `[[`, 0, "elapsed"))

summary_time <- median(replicate(5, system.time(s <- summary(fit1))[["elapsed"]]))

predict_runs <- list()
floor_runs <- numeric(0)
for (round in 1:3) {
  floor_runs <- c(floor_runs, elapsed_of(bare_odds) + elapsed_of(bare_postmean))
  predict_runs[[round]] <- measure(predict(fit1))
}
table1 <- predict_runs[[3]]$value
output_mb <- as.numeric(utils::object.size(table1)) / 2^20
rm(table1)
invisible(gc())
predict_runs <- lapply(predict_runs, function(r) r[names(r) != "value"])
predict_time <- median(vapply(predict_runs, `[[`, 0, "elapsed"))
predict_floor <- median(floor_runs)
fit1$data <- NULL
invisible(gc())

# --- cores -------------------------------------------------------------------
core_runs <- lapply(core_counts, function(k) {
  runs <- lapply(1:2, function(i) measure_pss(fit_at(k)))
  list(cores = k, elapsed = median(vapply(runs, `[[`, 0, "elapsed")),
    pss_mb = max(vapply(runs, `[[`, 0, "pss_mb")),
    pss_rise_mb = max(vapply(runs, `[[`, 0, "pss_rise_mb")),
    identical = identical(coef(runs[[1]]$value), coef(fit1)) &&
      identical(runs[[1]]$value$loglik, fit1$loglik),
    counts = runs[[1]]$value$counts)
})
fit1_again <- measure(fit_at(1L))$elapsed
invisible(measure_unit(1))

# --- PSOCK cluster of 2 against cores = 2 ----------------------------------
t_fork2 <- system.time(fit_fork2 <- fit_at(2L))[["elapsed"]]
t_make <- system.time(cl <- parallel::makePSOCKcluster(2))[["elapsed"]]
t_psock2 <- system.time(fit_psock2 <- fit_at(cluster = cl))[["elapsed"]]
t_psock2_again <- system.time(fit_psock2b <- fit_at(cluster = cl))[["elapsed"]]
parallel::stopCluster(cl)
bits <- function(a, b) identical(coef(a), coef(b)) && identical(a$loglik, b$loglik) && identical(a$vcov, b$vcov)
psock_identical_fork <- bits(fit_psock2, fit_fork2)
psock_identical_serial <- bits(fit_psock2, fit1)
fork_identical_serial <- bits(fit_fork2, fit1)
rm(fit_fork2, fit_psock2, fit_psock2b)

# --- chunk sizes -------------------------------------------------------------
chunk_sizes <- c(4000L, 8000L, 16000L, 32768L)
chunk_rows <- do.call(rbind, lapply(chunk_sizes, function(size) {
  runs <- lapply(1:2, function(i) measure(fit_at(1L, chunk_size = size)))
  best <- runs[[which.min(vapply(runs, `[[`, 0, "elapsed"))]]
  data.frame(chunk_size = size, seconds = best$elapsed, system = best$system,
    faults = best$faults, evaluations = best$value$counts[["evaluations"]],
    peak_rise_mb = best$peak_rise_mb,
    identical = identical(coef(best$value), coef(fit1)))
}))
invisible(measure_unit(3))
unit <- median(unit_samples)
load_after <- readLines("/proc/loadavg")

# --- Newton against L-BFGS-B at 1e5 ----------------------------------------
rm(d, w1, w2, prob_out, odds_out, mean1_out, mean2_out, weight_in)
invisible(gc())
lbfgsb_rows <- do.call(rbind, lapply(1:5, function(seed) {
  small <- dorvane_simulate(1e5, if (seed <= 3) 0.2 else 0.05, vprior, sigma, seed = 90000 + seed)
  f <- dorvane_fit(small$w1, small$w2, sigma = sigma, nullweight = 1)
  nll <- function(par) dorvane_negloglik(par, sigma, small$w1, small$w2)
  lower <- c(1e-6, 1e-6, -0.999, 1e-6)
  upper <- c(1 - 1e-6, Inf, 0.999, Inf)
  from_moments <- c(0.5, max(var(small$w1) - sigma[1], 0.1), 0, max(var(small$w2) - sigma[3], 0.1))
  run <- function(start) {
    o <- optim(start, nll, method = "L-BFGS-B", lower = lower, upper = upper,
      control = list(factr = 1, maxit = 1000))
    c(loglik = -o$value, evaluations = o$counts[["function"]], convergence = o$convergence)
  }
  cold <- run(from_moments)
  warm <- run(unname(coef(f)))
  newton <- -nll(unname(coef(f)))
  data.frame(seed = seed, p = if (seed <= 3) 0.2 else 0.05, newton = newton,
    newton_evaluations = f$counts[["evaluations"]],
    cold_gap = newton - cold[["loglik"]], cold_evaluations = cold[["evaluations"]],
    warm_gap = newton - warm[["loglik"]], warm_evaluations = warm[["evaluations"]],
    fit_loglik_match = newton - f$loglik)
}))

# --- memory, each in a fresh process ----------------------------------------
mem_fit1 <- in_fresh_process("fit", n, 1L)
mem_fitk <- in_fresh_process("fit", n, core_counts[1])
mem_predict <- in_fresh_process("predict", n)

# --- n_large on the first of core_counts -----------------------------------
large <- NULL
if (n_large > 0) {
  lk <- in_fresh_process("fit", n_large, core_counts[1])
  large <- list(cores = core_counts[1], elapsed = lk$elapsed, pss_mb = lk$pss_mb, pss_rise_mb = lk$pss_rise_mb,
    data_mb = 16 * n_large / 2^20, counts = lk$counts)
}

# --- report -----------------------------------------------------------------
u <- function(seconds) seconds / unit
fmt_n <- function(x) sprintf("10^%d", round(log10(x)))
core_of <- function(k) core_runs[[match(k, core_counts)]]
speedup <- function(k) if (k %in% core_counts) fit1_time / core_of(k)$elapsed else NA
counts <- fit1$counts
before_after <- data.frame(
  step = c(
    sprintf("`dorvane_fit`, cores = 1 (%s)", fmt_n(n)),
    "`summary()` standard errors",
    "`predict()` against its bare `.C` calls",
    "`predict()` peak memory (rise during the call)",
    "fit memory, cores = 1: (data + peak RSS rise) / data",
    sprintf("fit memory, cores = %d: (data + summed PSS rise) / data", core_counts[1]),
    sprintf("speed-up at cores = %s", paste(core_counts, collapse = " / ")),
    sprintf("%s, cores = %d", if (n_large > 0) fmt_n(n_large) else "n_large", core_counts[1])
  ),
  before = c("18.6 units (13 full-data L-BFGS-B evaluations + 74 on the subsample)",
    "8 units (8 gradient evaluations)", "4.0x", "1.2 GB (7.5x the data)",
    "4.0x", "6.6x", "4.9x / 6.7x", "not measured"),
  after = c(
    sprintf("%.2f units (%.2f s; %d Newton iterations, %d full-data evaluations)",
      u(fit1_time), fit1_time, counts[["iterations"]], counts[["evaluations"]]),
    sprintf("%.4f units (%.4f s, no pass over the data)", u(summary_time), summary_time),
    sprintf("%.2fx (%.2f s against %.2f s)", predict_time / predict_floor, predict_time, predict_floor),
    sprintf("%.0f MB = output (%.0f MB) + %.2fx the data (%.0f MB)",
      mem_predict$peak_rise_mb, mem_predict$output_mb, (mem_predict$peak_rise_mb - mem_predict$output_mb) / data_mb, data_mb),
    sprintf("%.2fx (peak RSS rise %.0f MB over %.0f MB of data; summed PSS rise %.0f MB)", 1 + mem_fit1$peak_rise_mb / data_mb,
      mem_fit1$peak_rise_mb, data_mb, mem_fit1$pss_rise_mb),
    sprintf("%.2fx (summed PSS rise %.0f MB; peak %.0f MB)",
      1 + mem_fitk$pss_rise_mb / data_mb, mem_fitk$pss_rise_mb, mem_fitk$pss_mb),
    paste(sprintf("%.1fx", vapply(core_counts, speedup, 0)), collapse = " / "),
    if (is.null(large)) "skipped" else sprintf(paste("%.1f s (%d iterations, %d evaluations); summed PSS %.0f MB",
      "at its peak, the data (%.0f MB) included; rise during the fit %.0f MB"),
      large$elapsed, large$counts[["iterations"]], large$counts[["evaluations"]], large$pss_mb, large$data_mb, large$pss_rise_mb)
  ),
  target = c("<= 8 units", "<= 1.5 units", "<= 2.5x", "<= output + 3x the data",
    "<= 2.5x", "<= 4x", ">= 6x / >= 9x", "< 30 s, < 5 GB")
)
md_table <- function(df) {
  c(paste0("| ", paste(names(df), collapse = " | "), " |"),
    paste0("|", paste(rep("---", ncol(df)), collapse = "|"), "|"),
    apply(df, 1, function(r) paste0("| ", paste(r, collapse = " | "), " |")))
}
cores_table <- data.frame(
  cores = c(1L, core_counts),
  seconds = sprintf("%.2f", c(fit1_time, vapply(core_runs, `[[`, 0, "elapsed"))),
  units = sprintf("%.2f", u(c(fit1_time, vapply(core_runs, `[[`, 0, "elapsed")))),
  `speed-up` = c("1", sprintf("%.2fx", vapply(core_counts, speedup, 0))),
  `summed PSS rise during the fit (in this process)` = c("", sprintf("%.0f MB", vapply(core_runs, `[[`, 0, "pss_rise_mb"))),
  `bits of cores = 1` = c("", ifelse(vapply(core_runs, `[[`, NA, "identical"), "identical", "DIFFERENT")),
  check.names = FALSE
)
chunk_table <- data.frame(
  `chunk size` = chunk_rows$chunk_size,
  time = sprintf("%.2f s (%.2f units)", chunk_rows$seconds, u(chunk_rows$seconds)),
  `system time` = sprintf("%.2f s", chunk_rows$system),
  `minor page faults` = format(chunk_rows$faults, big.mark = ","),
  `peak RSS rise` = sprintf("%.0f MB", chunk_rows$peak_rise_mb),
  `same bits as the default` = ifelse(chunk_rows$chunk_size == 16000L, "(default)",
    ifelse(chunk_rows$identical, "yes", "no (chunk sums in another order)")),
  check.names = FALSE
)
lbfgsb_table <- data.frame(
  `data (n = 1e5)` = sprintf("seed %d, p = %.2f", lbfgsb_rows$seed, lbfgsb_rows$p),
  `Newton log-likelihood` = sprintf("%.6f", lbfgsb_rows$newton),
  `Newton evaluations` = lbfgsb_rows$newton_evaluations,
  `minus L-BFGS-B's, from a moment start` = sprintf("%.2e (rel. %.1e; %d evaluations)",
    lbfgsb_rows$cold_gap, lbfgsb_rows$cold_gap / abs(lbfgsb_rows$newton), lbfgsb_rows$cold_evaluations),
  `minus L-BFGS-B's, from Newton's optimum` = sprintf("%.2e (rel. %.1e; %d evaluations)",
    lbfgsb_rows$warm_gap, lbfgsb_rows$warm_gap / abs(lbfgsb_rows$newton), lbfgsb_rows$warm_evaluations),
  check.names = FALSE
)
lines <- c(
  "# Speed of the fit, summary and predict",
  "",
  sprintf(paste("Written by `bench/r/speed.R` (run %s UTC, %.0f s, dorvane %s, commit %s).",
    "n = %s pairs (p = 0.2, V = [[4, 1.2], [1.2, 1]], Sigma = [[1, .3], [.3, 1.5]]), %.0f MB of",
    "data. One **unit** = one bare `.C` likelihood pass plus one bare `.C` odds pass over all",
    "n pairs (outputs preallocated, NAOK = TRUE) = %.3f s here (median of %d, range %.3f-%.3f",
    "over the run). Load average before / after: %s / %s (15 cores, shared)."),
    format(started, tz = "UTC", "%Y-%m-%d %H:%M"), as.numeric(difftime(Sys.time(), started, units = "secs")),
    utils::packageVersion("dorvane"), tryCatch(system("git rev-parse --short HEAD", intern = TRUE), error = function(e) "?"),
    fmt_n(n), data_mb, unit, length(unit_samples), min(unit_samples), max(unit_samples),
    paste(strsplit(load_before, " ")[[1]][1:3], collapse = " "), paste(strsplit(load_after, " ")[[1]][1:3], collapse = " ")),
  "",
  "\"Before\" is what issue 16 measured on this machine with the L-BFGS-B fit.",
  "",
  md_table(before_after),
  "",
  "Memory is measured in a fresh R process per row (this script with `--memory`), which",
  "draws the data and then runs the one call: \"peak RSS rise\" is the rise of the",
  "process's VmHWM (reset before the call) over its RSS before it; summed PSS is the sum",
  "of Pss over the R process and its workers, sampled every 20 ms while the call runs",
  "(`pss-sampler.sh`): its peak, and its rise over the first sample (before the call).",
  "The fit rows count the data plus the rise, i.e. the data and what the fit needs",
  "beyond them; the PSS peak includes R itself (~50 MB) and the data.",
  "",
  sprintf("## Cores (n = %s)", fmt_n(n)),
  "",
  md_table(cores_table),
  "",
  sprintf("cores = 1 again after the parallel fits: %.2f s.", fit1_again),
  "",
  "## A socket (PSOCK) cluster",
  "",
  sprintf(paste("cores = 2 (forked) %.2f s; `parallel::makePSOCKcluster(2)` %.2f s to start, then",
    "`dorvane_fit(..., cluster = cl)` %.2f s (%.2f s the second time, each fit ships the data",
    "again). Bit-identical coefficients, log-likelihood and vcov: PSOCK vs cores = 2 %s,",
    "PSOCK vs cores = 1 %s, cores = 2 vs cores = 1 %s."),
    t_fork2, t_make, t_psock2, t_psock2_again,
    if (psock_identical_fork) "yes" else "NO", if (psock_identical_serial) "yes" else "NO",
    if (fork_identical_serial) "yes" else "NO"),
  "",
  sprintf("## Chunk sizes (cores = 1, n = %s; the faster of 2 runs each)", fmt_n(n)),
  "",
  md_table(chunk_table),
  "",
  "## Newton's optimum against L-BFGS-B's",
  "",
  paste("`dorvane_fit(nullweight = 1)` against `optim(method = \"L-BFGS-B\", control = list(factr = 1))`",
    "over `dorvane_negloglik` (numerical gradient), bounds p in [1e-6, 1 - 1e-6], |rho| <= 0.999,",
    "variances >= 1e-6; both log-likelihoods evaluated by `dorvane_negloglik` at the optimum found.",
    "Positive = Newton's is higher."),
  "",
  md_table(lbfgsb_table),
  ""
)
writeLines(lines, file.path(script_dir, "SPEED.md"))
cat(lines, sep = "\n")
