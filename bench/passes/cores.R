# The speed figures of the mixture prior on cores and clusters, at scale
# and in memory, one installed version, each case in a fresh R process
# (so none inherits another's heap or workers), cases interleaved round by
# round so the machine's load falls on all alike:
# - `cores`: the default (mixture) fit with `cores = CORES` and its table
#   (predict()) against the normal prior's, at N pairs; the mixture fit's
#   stages timed in its master (the subsample solves, their log density
#   matrices and scaling, the normal shape, the passes over all pairs on
#   the workers, the rest);
# - `wire`: a first normal-prior fit on a dorvane_cluster(2) (the data
#   sent included, the cluster's start not) against one core, at N;
# - `memory`: the peak RSS of a one-core process at N, the fit and the
#   fit + table (the whole process, and the rise over it once the data are
#   drawn);
# - `large`: the mixture fit + table with `cores = CORES` at LARGE_N (run
#   once, summed PSS of the process and its workers, stopped above the
#   memory this machine can spare); at half LARGE_N where its estimate
#   does not fit, and the fit alone at LARGE_N where that fits;
# - `units`: the normal prior's fit at SMALL_N in units of one bare .C
#   likelihood pass plus one bare .C odds pass, and its predict() against
#   the bare calls (dorvane_odds() + dorvane_postmean(), and their .C).
# One sigma for all pairs, three-part effects (bench/mixture/speed-data.R's
# draw()).
#   Rscript bench/passes/cores.R LIB [N] [LARGE_N] [ROUNDS] [CORES] [SMALL_N]
# Prints the medians and ratios.
args <- commandArgs(trailingOnly = TRUE)
script <- normalizePath(sub("^--file=", "", grep("^--file=", commandArgs(), value = TRUE)))
here <- dirname(script)
sigma <- c(1, 0.3, 1)
seed <- 20261221

status_kb <- function(field) {
  line <- grep(paste0("^", field, ":"), readLines("/proc/self/status"), value = TRUE)
  as.numeric(strsplit(trimws(sub(".*:", "", line)), " +")[[1]][1])
}
reset_peak <- function() writeLines("5", "/proc/self/clear_refs")
now <- function() proc.time()[["elapsed"]]
say <- function(...) {
  x <- c(...)
  cat("RESULT", paste(names(x), sprintf("%.6g", x), sep = "=", collapse = " "), "\n")
}

# At most 10^7 pairs at a time, so no n-long temporaries of the draw
# beyond the two coordinates (10^7 pairs are draw()'s own, bit for bit).
draw_blocks <- function(n) {
  if (n <= 1e7) return(draw(n, seed))
  w1 <- w2 <- double(n)
  for (b in seq_len(ceiling(n / 1e7))) {
    rows <- ((b - 1) * 1e7 + 1):min(n, b * 1e7)
    d <- draw(length(rows), seed + b)
    w1[rows] <- d$w1
    w2[rows] <- d$w2
  }
  list(w1 = w1, w2 = w2)
}

# Elapsed seconds spent in each of `steps` (functions of the package),
# counting only the outermost of them when they nest.
stage_clock <- function(steps) {
  ns <- asNamespace("dorvane")
  spent <- setNames(numeric(length(steps)), steps)
  active <- NULL
  started <- 0
  enter <- function(f) if (is.null(active)) {
    active <<- f
    started <<- now()
  }
  leave <- function(f) if (identical(active, f)) {
    spent[[f]] <<- spent[[f]] + now() - started
    active <<- NULL
  }
  for (f in steps) {
    suppressMessages(trace(f, tracer = bquote(.(enter)(.(f))), exit = bquote(.(leave)(.(f))), where = ns, print = FALSE))
  }
  list(spent = function() spent, stop = function() for (f in steps) suppressMessages(untrace(f, where = ns)))
}

run_case <- function(case, n, cores) {
  d <- draw_blocks(n)
  invisible(gc())
  if (case %in% c("cores-mixture", "cores-normal", "large", "large-fit")) {
    prior <- if (case == "cores-normal") "normal" else "mixture"
    clock <- stage_clock(c("null_factors", if (prior == "mixture") {
      c("scaled_weights", "mixture_loglik_matrix", "mixture_chunk_values", "mixture_attach_workers", "mixture_view",
        "scaled_likelihood", "normal_prior_shape")
    }))
    t0 <- now()
    fit <- dorvane_fit(d$w1, d$w2, sigma = sigma, prior = prior, cores = cores)
    t1 <- now()
    table <- if (case != "large-fit") predict(fit)
    t2 <- now()
    stages <- clock$spent()
    say(fit = t1 - t0, table = t2 - t1, components = if (prior == "mixture") nrow(fit$components) else NA, stages)
  } else if (case == "wire") {
    one <- system.time(dorvane_fit(d$w1, d$w2, sigma = sigma, prior = "normal"))[["elapsed"]]
    cl <- dorvane_cluster(2)
    two <- system.time(dorvane_fit(d$w1, d$w2, sigma = sigma, prior = "normal", cluster = cl))[["elapsed"]]
    parallel::stopCluster(cl)
    say(one = one, two = two)
  } else if (case == "memory") {
    base <- status_kb("VmRSS")
    reset_peak()
    fit <- dorvane_fit(d$w1, d$w2, sigma = sigma)
    fit_peak <- status_kb("VmHWM")
    table <- predict(fit)
    total_peak <- status_kb("VmHWM")
    say(data_rss = base / 1024, fit_peak = fit_peak / 1024, table_peak = total_peak / 1024)
  } else if (case == "units") {
    units_case(d, n)
  }
}

# The normal prior's fit and predict() against bare passes, side by side
# in this process, round by round.
units_case <- function(d, n) {
  source(file.path(here, "..", "r", "measure.R"))
  rounds <- as.integer(Sys.getenv("CORES_BENCH_ROUNDS", "5"))
  fit <- dorvane_fit(d$w1, d$w2, sigma = sigma, prior = "normal")
  v <- fit$vprior
  p <- coef(fit)[["p"]]
  par <- c(p, v[1, 1], v[1, 2] / sqrt(v[1, 1] * v[2, 2]), v[2, 2])
  n_int <- as.integer(n)
  prob_out <- odds_out <- double(n)
  unit <- function() {
    elapsed(.C("Cdorvnegloglik", par = par, sigma = sigma, w1 = d$w2, w2 = d$w1, n = n_int,
      value = double(1), NAOK = TRUE, PACKAGE = "dorvane")) +
      elapsed(.C("Cdorvcalcodds", n = n_int, w1 = d$w1, w2 = d$w2, vprior = c(v[1, 1], v[1, 2], v[2, 2]),
        sigma = sigma, pprior = p, prob = prob_out, odds = odds_out, NAOK = TRUE, PACKAGE = "dorvane"))
  }
  bare_c <- bare_timer(d$w1, d$w2, c(v[1, 1], v[1, 2], v[2, 2]), sigma, p)
  wrappers <- function() {
    elapsed({
      o <- dorvane_odds(d$w1, d$w2, v, sigma, p)
      m <- dorvane_postmean(d$w1, d$w2, v, sigma, weight = o$prob)
    })
  }
  clock <- stage_clock("null_factors")
  for (r in seq_len(rounds)) {
    before <- clock$spent()[["null_factors"]]
    say(round = r, unit = unit(), fit = elapsed(dorvane_fit(d$w1, d$w2, sigma = sigma, prior = "normal")),
      null_widths = clock$spent()[["null_factors"]] - before,
      unit_after = unit(), predict = elapsed(predict(fit)), wrappers = wrappers(), bare_c = bare_c())
  }
}

if (length(args) && args[1] == "--case") {
  .libPaths(c(args[2], .libPaths()))
  suppressPackageStartupMessages(library(dorvane))
  invisible(loadNamespace("mixsqp"))
  source(file.path(here, "..", "mixture", "speed-data.R"))
  run_case(args[3], as.numeric(args[4]), as.integer(args[5]))
  quit(save = "no")
}

# --- the driver ---------------------------------------------------------------
lib <- normalizePath(args[1])
n <- if (length(args) >= 2) args[2] else "1e7"
large_n <- as.numeric(if (length(args) >= 3) args[3] else 1e8)
rounds <- if (length(args) >= 4) as.integer(args[4]) else 3L
cores <- if (length(args) >= 5) args[5] else "8"
small_n <- if (length(args) >= 6) args[6] else "2e6"
load <- function() trimws(sub(".*load average: ", "", system("uptime", intern = TRUE)))
available_gb <- function() {
  line <- grep("^MemAvailable:", readLines("/proc/meminfo"), value = TRUE)
  as.numeric(strsplit(trimws(sub(".*:", "", line)), " +")[[1]][1]) / 2^20
}
loads <- load()

# A case's RESULT lines as a data frame; with `limit_gb` the summed PSS
# of the process and its workers is sampled (bench/r/pss-sampler.sh) and
# the case ended above it.
run <- function(case, size, limit_gb = 0) {
  rscript <- file.path(R.home("bin"), "Rscript")
  case_args <- c(script, "--case", lib, case, size, cores)
  if (limit_gb > 0) {
    pss <- tempfile()
    stop_file <- tempfile()
    out_file <- tempfile()
    pid_file <- tempfile()
    # The case's own process id, so the sampler follows exactly it.
    system(sprintf("sh -c 'echo $$ > %s; exec %s %s' > %s 2>/dev/null &", pid_file, rscript,
      paste(case_args, collapse = " "), out_file))
    for (i in 1:100) if (file.exists(pid_file) && length(readLines(pid_file))) break else Sys.sleep(0.05)
    pid <- readLines(pid_file)
    system2(file.path(here, "..", "r", "pss-sampler.sh"), c(pid, pss, stop_file, round(limit_gb * 2^20)), wait = FALSE)
    while (dir.exists(file.path("/proc", pid))) Sys.sleep(0.2)
    file.create(stop_file)
    for (i in 1:200) if (file.exists(pss) && length(readLines(pss))) break else Sys.sleep(0.05)
    out <- readLines(out_file)
    sampled <- strsplit(readLines(pss), " ")[[1]]
  } else {
    out <- system2(rscript, case_args, stdout = TRUE, stderr = FALSE)
  }
  lines <- grep("^RESULT", out, value = TRUE)
  if (!length(lines) && limit_gb > 0) lines <- "RESULT fit=NA table=NA"
  if (!length(lines)) stop("case ", case, " at ", size, " gave no result")
  x <- do.call(rbind, lapply(strsplit(sub("^RESULT +", "", trimws(lines)), " +"), function(kv) {
    kv <- strsplit(kv, "=")
    as.data.frame(setNames(lapply(kv, function(p) suppressWarnings(as.numeric(p[2]))), vapply(kv, `[`, "", 1)))
  }))
  if (limit_gb > 0) {
    x$pss_peak_gb <- as.numeric(sampled[2]) / 2^20
    x$stopped <- length(sampled) > 2 && sampled[3] == "limit"
  }
  x
}
med <- function(x) stats::median(x)

cores_rows <- wire_rows <- memory_rows <- list()
for (r in seq_len(rounds)) {
  cores_rows[[length(cores_rows) + 1]] <- cbind(prior = "mixture", run("cores-mixture", n))
  cores_rows[[length(cores_rows) + 1]] <- cbind(prior = "normal", run("cores-normal", n)[c("fit", "table", "null_factors")])
  wire_rows[[r]] <- run("wire", n)
}
memory_rows <- list(run("memory", n), run("memory", n))
units <- run("units", small_n)

# The large case once, at the largest size whose estimate (the fit + table
# at 10^7's peak, scaled) leaves 8 GB of this machine's memory free.
mem <- do.call(rbind, memory_rows)
per_pair_gb <- med(mem$table_peak) / 1024 / as.numeric(n)
spare_gb <- available_gb() - 8
size <- if (large_n * per_pair_gb <= spare_gb) large_n else large_n / 2
large <- run("large", format(size, scientific = FALSE), limit_gb = spare_gb)
# The fit alone at LARGE_N, where its estimate (the fit's peak at N) fits.
fit_per_pair_gb <- med(mem$fit_peak) / 1024 / as.numeric(n)
large_fit <- if (large_n * fit_per_pair_gb <= available_gb() - 8) {
  run("large-fit", format(large_n, scientific = FALSE), limit_gb = available_gb() - 8)
}

# --- the figures ------------------------------------------------------------
mix <- do.call(rbind, cores_rows[vapply(cores_rows, function(x) x$prior[1] == "mixture", NA)])
nor <- do.call(rbind, cores_rows[vapply(cores_rows, function(x) x$prior[1] == "normal", NA)])
wire <- do.call(rbind, wire_rows)
cat(sprintf("n = %s, cores = %s, %d rounds, medians in seconds; load average before: %s, after: %s\n",
  n, cores, rounds, loads, load()))
for (col in c("fit", "table")) {
  cat(sprintf("%-12s mixture %6.2f | normal %6.2f | mixture / normal %.2f\n", col, med(mix[[col]]),
    med(nor[[col]]), med(mix[[col]]) / med(nor[[col]])))
}
cat(sprintf("%-12s mixture %6.2f | normal %6.2f | mixture / normal %.2f (per-round ratios %s)\n", "fit + table",
  med(mix$fit + mix$table), med(nor$fit + nor$table), med(mix$fit + mix$table) / med(nor$fit + nor$table),
  paste(sprintf("%.2f", (mix$fit + mix$table) / (nor$fit + nor$table)), collapse = ", ")))
cat(sprintf("kept components: %s\n", paste(unique(mix$components), collapse = ", ")))
stage_names <- c(null_factors = "the null z-scores' widths (serial, every pair)", scaled_weights = "mixsqp solves on the subsamples (serial)",
  mixture_loglik_matrix = "the subsamples' log density matrices (serial)",
  mixture_chunk_values = "passes over all pairs (on the workers)",
  mixture_attach_workers = "starting the workers, sending them the data",
  mixture_view = "z-scores and their checks (serial)",
  scaled_likelihood = "scaling the subsamples' likelihoods (serial)",
  normal_prior_shape = "the normal prior's shape on a subsample (serial)")
for (s in names(stage_names)) {
  cat(sprintf("  mixture fit, %-48s %6.2f s  %4.1f %%\n", stage_names[[s]], med(mix[[s]]), 100 * med(mix[[s]] / mix$fit)))
}
rest <- mix$fit - rowSums(mix[names(stage_names)])
cat(sprintf("  mixture fit, %-48s %6.2f s  %4.1f %%\n", "the rest (in the master)", med(rest), 100 * med(rest / mix$fit)))
cat(sprintf("first normal fit, n = %s: one core %.2f | 2 socket workers %.2f (%.2fx one core; per round %s)\n", n,
  med(wire$one), med(wire$two), med(wire$two / wire$one), paste(sprintf("%.2f", wire$two / wire$one), collapse = ", ")))
cat(sprintf("peak RSS, one core, n = %s (two runs): data drawn %.0f MB; fit %.0f MB (%.0f above the data); fit + table %.0f MB (%.0f above)\n",
  n, med(mem$data_rss), med(mem$fit_peak), med(mem$fit_peak - mem$data_rss), med(mem$table_peak),
  med(mem$table_peak - mem$data_rss)))
cat(sprintf("mixture, cores = %s, n = %s (once%s): fit %.2f s, table %.2f s, fit + table %.2f s; peak summed PSS %.2f GB (limit %.1f GB%s)\n",
  cores, format(size, big.mark = ","), if (size < large_n) sprintf("; %g did not fit in memory", large_n) else "",
  large$fit, large$table, large$fit + large$table, large$pss_peak_gb, spare_gb, if (isTRUE(large$stopped)) ", STOPPED" else ""))
if (!is.null(large_fit)) {
  cat(sprintf("mixture, cores = %s, n = %s (once): the fit alone %.2f s; peak summed PSS %.2f GB%s\n", cores,
    format(large_n, big.mark = ","), large_fit$fit, large_fit$pss_peak_gb, if (isTRUE(large_fit$stopped)) ", STOPPED" else ""))
} else {
  cat(sprintf("the fit alone at %g: its estimate does not fit in the memory this machine can spare\n", large_n))
}
cat(sprintf("normal fit, cores = %s: the null z-scores' widths %.2f s, %.1f %% of it\n", cores, med(nor$null_factors),
  100 * med(nor$null_factors / nor$fit)))
u <- units
cat(sprintf("normal prior, n = %s, %d rounds: unit (bare likelihood + odds pass) %.3f s; fit %.3f s = %.2f units (per round %s)\n",
  small_n, nrow(u), med(c(u$unit, u$unit_after)), med(u$fit), med(2 * u$fit / (u$unit + u$unit_after)),
  paste(sprintf("%.2f", 2 * u$fit / (u$unit + u$unit_after)), collapse = ", ")))
cat(sprintf("  of which the null z-scores' widths %.3f s = %.2f units; the fit without them %.2f units\n",
  med(u$null_widths), med(2 * u$null_widths / (u$unit + u$unit_after)),
  med(2 * (u$fit - u$null_widths) / (u$unit + u$unit_after))))
cat(sprintf("  predict() %.3f s = %.2fx dorvane_odds() + dorvane_postmean() (%.3f s), %.2fx their bare .C (%.3f s)\n",
  med(u$predict), med(u$predict / u$wrappers), med(u$wrappers), med(u$predict / u$bare_c), med(u$bare_c)))
