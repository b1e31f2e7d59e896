# Usage: R_LIBS=build/rlib Rscript bench/r/speed.R [N] [N_LARGE] [CORES] [LIMIT_GB]
#   defaults: N = 1e7, N_LARGE = 1e8 (0 to skip), CORES = 8,14, LIMIT_GB = 12
# Speed where users meet it, at n = N pairs (p = 0.2, V = [[4, 1.2], [1.2, 1]],
# Sigma = [[1, .3], [.3, 1.5]]). Every time is also given in units: one
# unit is one bare .C likelihood pass plus one bare .C odds pass over all N
# pairs (outputs preallocated, NAOK = TRUE), measured side by side with the
# call in the same process.
#
# Each case runs in a fresh R process (this script with --case), which
# draws the data, runs the call under the memory measurements first, then
# again for its time, between unit measurements; so no case inherits the
# heap, the garbage-collection threshold or the workers of another. Cases:
# the fit on one core (time, counts, peak memory) with summary(); predict()
# against its bare .C calls (time, peak memory); the fit on each of CORES
# (time, summed PSS, bits of cores = 1); a PSOCK cluster of 2 against
# cores = 2 (bits); chunk sizes (time, page faults, system time); the fit
# at N_LARGE on the first of CORES (time, summed PSS; stopped if the summed
# PSS passes LIMIT_GB). Then Newton's optimum against L-BFGS-B's at n = 1e5.
# Writes bench/results/r/SPEED.md and prints it.
suppressPackageStartupMessages(library(dorvane))
script <- sub("^--file=", "", grep("^--file=", commandArgs(), value = TRUE))
script_dir <- dirname(script)
args <- commandArgs(trailingOnly = TRUE)

p_true <- 0.2
vprior <- c(4, 1.2, 1)
sigma <- c(1, 0.3, 1.5)
par_true <- c(p_true, 4, 0.6, 1)

# Pairs from the model, drawn in blocks of 1e7 so no full-length
# temporaries beyond w1 and w2 exist.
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

# --- measuring (in a case's process) ----------------------------------------
status_kb <- function(field) {
  line <- grep(paste0("^", field, ":"), readLines("/proc/self/status"), value = TRUE)
  as.numeric(strsplit(trimws(sub(".*:", "", line)), " +")[[1]][1])
}
# Resets the peak resident set size (VmHWM) to the current one.
reset_peak <- function() writeLines("5", "/proc/self/clear_refs")
minor_faults <- function() as.numeric(strsplit(sub(".*\\) ", "", readLines("/proc/self/stat")), " ")[[1]][8])

# Runs expr once: elapsed and system time (own and children's), minor page
# faults of this process, the rise of its peak RSS over its RSS before, and
# the peak and rise of the summed Pss of it and its workers (sampled by
# pss-sampler.sh, which ends them above limit_kb).
measure <- function(expr, pss_out = tempfile(), limit_kb = 0, env = parent.frame()) {
  expr <- substitute(expr)
  stop_file <- tempfile()
  system2(file.path(script_dir, "pss-sampler.sh"), c(Sys.getpid(), pss_out, stop_file, limit_kb), wait = FALSE)
  Sys.sleep(0.3)
  invisible(gc())
  reset_peak()
  rss0 <- status_kb("VmRSS")
  f0 <- minor_faults()
  t0 <- proc.time()
  value <- eval(expr, env)
  t <- proc.time() - t0
  faults <- minor_faults() - f0
  peak_rise <- (status_kb("VmHWM") - rss0) / 1024
  file.create(stop_file)
  for (i in 1:200) if (file.exists(pss_out) && length(readLines(pss_out))) break else Sys.sleep(0.05)
  kb <- as.numeric(strsplit(readLines(pss_out), " ")[[1]][1:2])
  unlink(stop_file)
  list(value = value, elapsed = t[["elapsed"]], system = t[["sys.self"]] + t[["sys.child"]],
    faults = faults, peak_rise_mb = peak_rise, pss_mb = kb[2] / 1024, pss_rise_mb = (kb[2] - kb[1]) / 1024)
}
elapsed <- function(expr, env = parent.frame()) {
  expr <- substitute(expr)
  invisible(gc())
  system.time(eval(expr, env))[["elapsed"]]
}

# Where a fit's time goes, from time stamps at the entry and exit of the
# package's internal steps (NULL if they are not there any more): set-up
# (workers and chunks), comparing the starts on the subsample, the Newton
# run on all the data, and the rest (stopping the workers, the fit object).
fit_phases <- function(fit_here, cores) {
  ns <- asNamespace("dorvane")
  steps <- c("moment_starts", "optimise_prior", "new_fit")
  if (!all(vapply(steps, exists, NA, envir = ns, inherits = FALSE))) return(NULL)
  marks <- list()
  stamp <- function(what) marks[[length(marks) + 1]] <<- list(what = what, at = proc.time()[["elapsed"]])
  for (f in steps) {
    suppressMessages(trace(f, tracer = bquote(.(stamp)(.(paste(f, "in")))), exit = bquote(.(stamp)(.(paste(f, "out")))),
      where = ns, print = FALSE))
  }
  on.exit(for (f in steps) suppressMessages(untrace(f, where = ns)))
  invisible(gc())
  stamp("start")
  fit_here(cores)
  stamp("end")
  what <- vapply(marks, `[[`, "", "what")
  at <- vapply(marks, `[[`, 0, "at")
  first_start <- at[match("moment_starts in", what)]
  last_newton_in <- max(at[what == "optimise_prior in"])
  last_newton_out <- max(at[what == "optimise_prior out"])
  c(setup = first_start - at[1], starts = last_newton_in - first_start,
    newton = last_newton_out - last_newton_in, rest = at[length(at)] - last_newton_out)
}

run_case <- function(case, n, cores, chunk_size, out, limit_kb) {
  d <- draw_pairs(n, if (case == "large") 314159 else 20261221)
  w1 <- d$w1
  w2 <- d$w2
  rm(d)
  n_int <- as.integer(n)
  prob_out <- double(n)
  odds_out <- double(n)
  bare_unit <- function() {
    elapsed(.C("Cdorvnegloglik", par = par_true, sigma = sigma, w1 = w2, w2 = w1, n = n_int,
      value = double(1), NAOK = TRUE, PACKAGE = "dorvane")) +
      elapsed(.C("Cdorvcalcodds", n = n_int, w1 = w1, w2 = w2, vprior = vprior, sigma = sigma,
        pprior = p_true, prob = prob_out, odds = odds_out, NAOK = TRUE, PACKAGE = "dorvane"))
  }
  fit_here <- function(cores = 1L, cluster = NULL, keep_data = FALSE) {
    dorvane_fit(w1, w2, sigma = sigma, cores = cores, cluster = cluster, chunk_size = chunk_size,
      keep_data = keep_data, prior = "normal")
  }
  bits <- function(f) list(coef = coef(f), loglik = f$loglik, vcov = f$vcov, counts = f$counts)
  strip <- function(m) m[names(m) != "value"]
  res <- list(case = case, n = n, cores = cores, chunk_size = chunk_size)
  if (case %in% c("fit", "large")) {
    first <- measure(fit_here(cores), pss_out = paste0(out, ".pss"), limit_kb = limit_kb)
    res$bits <- bits(first$value)
    res$memory <- strip(first)
    if (case == "fit") {
      res$unit <- bare_unit()
      runs <- list(res$memory)
      for (i in 1:2) {
        runs[[i + 1]] <- strip(measure(fit_here(cores)))
        res$unit <- c(res$unit, bare_unit())
      }
      res$runs <- runs
      if (chunk_size == dorvane::dorvane_control()$chunk_size) res$phases <- fit_phases(fit_here, cores)
      if (cores == 1L) {
        f <- first$value
        res$summary_seconds <- median(replicate(5, elapsed(summary(f))))
      }
    }
  } else if (case == "predict") {
    fit <- fit_here(1L, keep_data = TRUE)
    first <- measure(predict(fit))
    res$output_mb <- as.numeric(utils::object.size(first$value)) / 2^20
    res$columns <- names(first$value)
    res$memory <- strip(first)
    rm(first)
    mean1_out <- double(n)
    mean2_out <- double(n)
    weight_in <- rep(1, n)
    res$unit <- res$floor <- res$seconds <- res$table_seconds <- numeric(0)
    # The posterior table alone (what predict() returns before any columns
    # derived from the whole table, such as q-values), where it exists.
    table_only <- if (exists("posterior_table", envir = asNamespace("dorvane"), inherits = FALSE)) {
      function() dorvane:::posterior_table(fit$data, fit, fit$control$chunk_size)
    }
    for (i in 1:3) {
      res$unit <- c(res$unit, bare_unit())
      res$floor <- c(res$floor,
        elapsed(.C("Cdorvcalcodds", n = n_int, w1 = w1, w2 = w2, vprior = vprior, sigma = sigma,
          pprior = p_true, prob = prob_out, odds = odds_out, NAOK = TRUE, PACKAGE = "dorvane")) +
          elapsed(.C("Cpostmean", n = n_int, w1 = w1, w2 = w2, vprior = vprior, sigma = sigma,
            weight = weight_in, mean1 = mean1_out, mean2 = mean2_out, NAOK = TRUE, PACKAGE = "dorvane")))
      res$seconds <- c(res$seconds, elapsed(predict(fit)))
      if (!is.null(table_only)) res$table_seconds <- c(res$table_seconds, elapsed(table_only()))
    }
  } else if (case == "psock") {
    res$unit <- bare_unit()
    res$fork_seconds <- elapsed(fork2 <- fit_here(2L))
    res$make_seconds <- elapsed(cl <- parallel::makePSOCKcluster(2))
    res$psock_seconds <- c(elapsed(psock <- fit_here(cluster = cl)), elapsed(psock2 <- fit_here(cluster = cl)))
    parallel::stopCluster(cl)
    res$unit <- c(res$unit, bare_unit())
    res$fork_bits <- bits(fork2)
    res$psock_bits <- bits(psock)
    res$psock_repeat_identical <- identical(bits(psock), bits(psock2))
  }
  saveRDS(res, out)
}

if (length(args) && args[[1]] == "--case") {
  run_case(args[[2]], as.numeric(args[[3]]), as.integer(args[[4]]), as.integer(args[[5]]), args[[6]],
    as.numeric(args[[7]]))
  quit(save = "no")
}

# --- the driver ----------------------------------------------------------------
n <- as.numeric(if (length(args) > 0) args[[1]] else 1e7)
n_large <- as.numeric(if (length(args) > 1) args[[2]] else 1e8)
core_counts <- as.integer(strsplit(if (length(args) > 2) args[[3]] else "8,14", ",")[[1]])
limit_gb <- as.numeric(if (length(args) > 3) args[[4]] else 12)
started <- Sys.time()
load_before <- readLines("/proc/loadavg")
default_chunk <- dorvane::dorvane_control()$chunk_size

in_fresh_process <- function(case, n, cores = 1L, chunk_size = default_chunk, limit_kb = 0) {
  out <- tempfile(fileext = ".rds")
  status <- system2(file.path(R.home("bin"), "Rscript"),
    c(script, "--case", case, format(n, scientific = FALSE), cores, chunk_size, out, limit_kb))
  if (status != 0 || !file.exists(out)) {
    pss <- paste0(out, ".pss")
    if (file.exists(pss)) {
      kb <- strsplit(readLines(pss), " ")[[1]]
      if (length(kb) >= 3 && kb[3] == "limit") {
        return(list(case = case, stopped = TRUE, pss_mb = as.numeric(kb[2]) / 1024,
          pss_rise_mb = (as.numeric(kb[2]) - as.numeric(kb[1])) / 1024))
      }
    }
    stop("the case ", case, " at n = ", n, " failed")
  }
  readRDS(out)
}

fit1 <- in_fresh_process("fit", n, 1L)
predict_case <- in_fresh_process("predict", n)
core_cases <- lapply(core_counts, function(k) in_fresh_process("fit", n, k))
psock_case <- in_fresh_process("psock", n)
chunk_sizes <- sort(unique(c(4000L, 8000L, 16000L, 32768L, default_chunk)))
chunk_cases <- lapply(chunk_sizes, function(size) in_fresh_process("fit", n, 1L, size))
large <- if (n_large > 0) in_fresh_process("large", n_large, core_counts[1], limit_kb = limit_gb * 2^20)
load_after <- readLines("/proc/loadavg")

# --- Newton against L-BFGS-B at 1e5 ----------------------------------------
lbfgsb_rows <- do.call(rbind, lapply(1:5, function(seed) {
  p <- if (seed <= 3) 0.2 else 0.05
  small <- dorvane_simulate(1e5, p, vprior, sigma, seed = 90000 + seed)
  f <- dorvane_fit(small$w1, small$w2, sigma = sigma, nullweight = 1, prior = "normal")
  nll <- function(par) dorvane_negloglik(par, sigma, small$w1, small$w2)
  lower <- c(1e-6, 1e-6, -0.999, 1e-6)
  upper <- c(1 - 1e-6, Inf, 0.999, Inf)
  from_moments <- c(0.5, max(var(small$w1) - sigma[1], 0.1), 0, max(var(small$w2) - sigma[3], 0.1))
  run <- function(start) {
    o <- optim(start, nll, method = "L-BFGS-B", lower = lower, upper = upper,
      control = list(factr = 1, maxit = 1000))
    c(loglik = -o$value, evaluations = o$counts[["function"]])
  }
  cold <- run(from_moments)
  warm <- run(unname(coef(f)))
  newton <- -nll(unname(coef(f)))
  data.frame(seed = seed, p = p, newton = newton, newton_evaluations = f$counts[["evaluations"]],
    cold_gap = newton - cold[["loglik"]], cold_evaluations = cold[["evaluations"]],
    warm_gap = newton - warm[["loglik"]], warm_evaluations = warm[["evaluations"]])
}))

# --- report -------------------------------------------------------------------
all_units <- c(fit1$unit, predict_case$unit, unlist(lapply(core_cases, `[[`, "unit")), psock_case$unit,
  unlist(lapply(chunk_cases, `[[`, "unit")))
unit <- median(all_units)
data_mb <- 16 * n / 2^20
fmt_n <- function(x) sprintf("10^%d", round(log10(x)))
seconds_of <- function(case) median(vapply(case$runs, `[[`, 0, "elapsed"))
# The unit varies from process to process with the machine's load (its
# copies fault in fresh pages), so every conversion uses the run's median.
units_of <- function(case) seconds_of(case) / unit
same_bits <- function(a, b) identical(a$coef, b$coef) && identical(a$loglik, b$loglik) && identical(a$vcov, b$vcov)
yes_no <- function(x) if (x) "yes" else "NO"
fit1_seconds <- seconds_of(fit1)
speedup <- vapply(core_cases, function(case) fit1_seconds / seconds_of(case), 0)
mem1 <- fit1$memory
memk <- core_cases[[1]]$memory
pm <- predict_case$memory
predict_ratio <- median(predict_case$seconds / predict_case$floor)
counts <- fit1$bits$counts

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
    "8 units (8 gradient evaluations)", "4.0x (three bare calls)", "1.2 GB (7.5x the data)",
    "4.0x", "6.6x", "4.9x / 6.7x", "not measured"),
  after = c(
    sprintf("%.2f units (%.2f s; %d Newton iterations, %d full-data evaluations)",
      units_of(fit1), fit1_seconds, counts[["iterations"]], counts[["evaluations"]]),
    sprintf("%.4f units (%.4f s, no pass over the data)", fit1$summary_seconds / unit, fit1$summary_seconds),
    paste0(sprintf("%.2fx (%.2f s against %.2f s, two bare calls: odds and posterior mean)", predict_ratio,
      median(predict_case$seconds), median(predict_case$floor)),
      if (length(predict_case$table_seconds)) sprintf("; the posterior table alone %.2fx (%.2f s)",
        median(predict_case$table_seconds / predict_case$floor), median(predict_case$table_seconds))),
    sprintf("%.0f MB = output (%.0f MB) + %.2fx the data (%.0f MB)",
      pm$peak_rise_mb, predict_case$output_mb, (pm$peak_rise_mb - predict_case$output_mb) / data_mb, data_mb),
    sprintf("%.2fx (peak RSS rise %.0f MB over %.0f MB of data)", 1 + mem1$peak_rise_mb / data_mb,
      mem1$peak_rise_mb, data_mb),
    sprintf("%.2fx (summed PSS rise %.0f MB; peak %.0f MB)", 1 + memk$pss_rise_mb / data_mb,
      memk$pss_rise_mb, memk$pss_mb),
    paste(sprintf("%.1fx", speedup), collapse = " / "),
    if (is.null(large)) "skipped" else if (isTRUE(large$stopped)) {
      sprintf("stopped: the summed PSS passed the %g GB limit (%.0f MB at the last sample)", limit_gb, large$pss_mb)
    } else {
      sprintf("%.1f s (%d iterations, %d evaluations); summed PSS peak %.0f MB, the data (%.0f MB) included; rise %.0f MB",
        large$memory$elapsed, large$bits$counts[["iterations"]], large$bits$counts[["evaluations"]],
        large$memory$pss_mb, 16 * n_large / 2^20, large$memory$pss_rise_mb)
    }
  ),
  target = c("<= 8 units", "<= 1.5 units", "<= 2.5x", "<= output + 3x the data",
    "<= 2.5x", "<= 4x", ">= 6x / >= 9x", "< 30 s, < 5 GB")
)
md_table <- function(df) {
  c(paste0("| ", paste(names(df), collapse = " | "), " |"),
    paste0("|", paste(rep("---", ncol(df)), collapse = "|"), "|"),
    apply(df, 1, function(r) paste0("| ", paste(r, collapse = " | "), " |")))
}
fit_cases <- c(list(fit1), core_cases)
cores_table <- data.frame(
  cores = c(1L, core_counts),
  seconds = sprintf("%.2f", vapply(fit_cases, seconds_of, 0)),
  units = sprintf("%.2f", vapply(fit_cases, units_of, 0)),
  `unit in that process` = sprintf("%.3f s", vapply(fit_cases, function(x) median(x$unit), 0)),
  `speed-up` = c("1", sprintf("%.2fx", speedup)),
  `first run (memory pass)` = sprintf("%.2f s", vapply(fit_cases, function(x) x$memory$elapsed, 0)),
  `summed PSS: peak / rise` = vapply(fit_cases, function(x) sprintf("%.0f / %.0f MB", x$memory$pss_mb, x$memory$pss_rise_mb), ""),
  `peak RSS rise (master)` = vapply(fit_cases, function(x) sprintf("%.0f MB", x$memory$peak_rise_mb), ""),
  `bits of cores = 1` = c("", vapply(core_cases, function(x) if (same_bits(x$bits, fit1$bits)) "identical" else "DIFFERENT", "")),
  check.names = FALSE
)
phase_text <- function(x) {
  if (is.null(x$phases)) return("(not measured)")
  ph <- x$phases
  per_eval <- ph[["newton"]] / x$bits$counts[["evaluations"]]
  sprintf("%.2f / %.2f / %.2f (%.3f per evaluation) / %.2f", ph[["setup"]], ph[["starts"]], ph[["newton"]], per_eval, ph[["rest"]])
}
phase_table <- data.frame(
  cores = c(1L, core_counts),
  `set-up / starts on the subsample / Newton on all data / rest, s` = vapply(fit_cases, phase_text, ""),
  check.names = FALSE
)
chunk_table <- data.frame(
  `chunk size` = chunk_sizes,
  time = vapply(chunk_cases, function(x) sprintf("%.2f s (%.2f units)", seconds_of(x), units_of(x)), ""),
  `system time` = vapply(chunk_cases, function(x) sprintf("%.2f s", median(vapply(x$runs, `[[`, 0, "system"))), ""),
  `minor page faults` = vapply(chunk_cases, function(x) format(median(vapply(x$runs, `[[`, 0, "faults")), big.mark = ","), ""),
  `peak RSS rise (first run)` = vapply(chunk_cases, function(x) sprintf("%.0f MB", x$memory$peak_rise_mb), ""),
  `same bits as the default` = vapply(seq_along(chunk_sizes), function(i) {
    if (chunk_sizes[i] == default_chunk) "(default)" else if (same_bits(chunk_cases[[i]]$bits, fit1$bits)) "yes" else "no (sums in another order)"
  }, ""),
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
ps <- psock_case
lines <- c(
  "# Speed of the fit, summary and predict",
  "",
  sprintf(paste("Written by `bench/r/speed.R` (run %s UTC, %.0f s, dorvane %s, commit %s).",
    "n = %s pairs (p = 0.2, V = [[4, 1.2], [1.2, 1]], Sigma = [[1, .3], [.3, 1.5]]), %.0f MB of",
    "data. One **unit** = one bare `.C` likelihood pass plus one bare `.C` odds pass over all",
    "n pairs (outputs preallocated, NAOK = TRUE), measured beside each call in its process:",
    "%.3f s here (median of %d over the run, range %.3f-%.3f). Load average before / after: %s / %s",
    "(15 cores, shared with other work: times in units are the figures to compare)."),
    format(started, tz = "UTC", "%Y-%m-%d %H:%M"), as.numeric(difftime(Sys.time(), started, units = "secs")),
    utils::packageVersion("dorvane"),
    if (nzchar(Sys.getenv("DORVANE_SOURCE_COMMIT"))) Sys.getenv("DORVANE_SOURCE_COMMIT") else
      tryCatch(system("git rev-parse --short HEAD", intern = TRUE), error = function(e) "?"),
    fmt_n(n), data_mb, unit, length(all_units), min(all_units), max(all_units),
    paste(strsplit(load_before, " ")[[1]][1:3], collapse = " "), paste(strsplit(load_after, " ")[[1]][1:3], collapse = " ")),
  "",
  "\"Before\" is what issue 16 measured on this machine with the L-BFGS-B fit.",
  "",
  md_table(before_after),
  "",
  "Each case runs in a fresh R process that draws the data, runs the call once under the",
  "memory measurements, then times it again between unit measurements (fit: median of 3",
  "runs, the first being the memory pass). \"Peak RSS rise\" is the rise of the process's",
  "VmHWM (reset before the call) over its RSS before it; summed PSS is the sum of Pss over",
  "the R process and its workers, sampled every 20 ms while the call runs",
  "(`pss-sampler.sh`): its peak, which includes R itself and the data, and its rise over",
  "the first sample (before the call). The memory rows count the data plus the rise.",
  "",
  sprintf(paste("predict() returns %d columns (%s); \"the posterior table alone\" is",
    "the internal posterior_table() with the first nine, before the columns computed",
    "from the whole table (q-values and the like)."), length(predict_case$columns),
    paste(predict_case$columns, collapse = ", ")),
  "",
  sprintf("## Cores (n = %s)", fmt_n(n)),
  "",
  md_table(cores_table),
  "",
  paste("Where the time goes (one more run, time stamps at the package's internal steps:",
    "set-up = starting the workers and building the chunks; starts = comparing the starting",
    "points on the 10,000-pair subsample; Newton = the run on all the data; rest = stopping",
    "the workers and building the fit):"),
  "",
  md_table(phase_table),
  "",
  "## A socket (PSOCK) cluster",
  "",
  sprintf(paste("In one process: cores = 2 (forked) %.2f s; `parallel::makePSOCKcluster(2)` %.2f s to",
    "start; `dorvane_fit(..., cluster = cl)` %.2f s, and %.2f s the second time on the same",
    "cluster (each fit ships the data again); unit %.3f s. Bit-identical coefficients,",
    "log-likelihood and vcov: PSOCK vs cores = 2 %s, PSOCK vs cores = 1 %s, cores = 2 vs",
    "cores = 1 %s, the two PSOCK fits %s."),
    ps$fork_seconds, ps$make_seconds, ps$psock_seconds[1], ps$psock_seconds[2], median(ps$unit),
    yes_no(same_bits(ps$psock_bits, ps$fork_bits)), yes_no(same_bits(ps$psock_bits, fit1$bits)),
    yes_no(same_bits(ps$fork_bits, fit1$bits)), yes_no(ps$psock_repeat_identical)),
  "",
  sprintf("## Chunk sizes (cores = 1, n = %s; medians of 3 runs)", fmt_n(n)),
  "",
  md_table(chunk_table),
  "",
  "## Newton's optimum against L-BFGS-B's",
  "",
  paste("`dorvane_fit(nullweight = 1)` against `optim(method = \"L-BFGS-B\", control = list(factr = 1))`",
    "over `dorvane_negloglik` (numerical gradient), bounds p in [1e-6, 1 - 1e-6], |rho| <= 0.999,",
    "variances >= 1e-6, from a moment start (p = 1/2) and from Newton's optimum; both",
    "log-likelihoods evaluated by `dorvane_negloglik`. Positive = Newton's is higher."),
  "",
  md_table(lbfgsb_table),
  ""
)
# The sections other scripts write (scaling.R, predict-speed.R) are kept
# as they were.
speed_md <- file.path(script_dir, "..", "results", "r", "SPEED.md")
old_md <- if (file.exists(speed_md)) readLines(speed_md) else character(0)
for (section in c("scaling", "predict")) {
  kept <- which(old_md %in% sprintf(c("<!-- %s:begin -->", "<!-- %s:end -->"), section))
  if (length(kept) == 2L) lines <- c(lines, "", old_md[kept[1]:kept[2]])
}
writeLines(lines, speed_md)
cat(lines, sep = "\n")
