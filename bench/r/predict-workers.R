# Usage: R_LIBS=build/rlib Rscript bench/r/predict-workers.R [N] [CORES] [REPS]
#   defaults: N = 1e7, CORES = 8, REPS = 5
# predict() on a fit whose data a socket cluster of CORES workers keeps
# (the table on the workers, the list rates sorted between them), against
# predict() on one core and "bare", the routines' own .C calls on one core
# (odds and posterior mean), taken side by side repetition by repetition;
# medians, and ratios as medians of the per-repetition ratios. Then one
# more predict() with the workers' steps timed inside them (seconds from
# the call's start): where the critical path goes. Prints markdown.
suppressPackageStartupMessages(library(dorvane))
script <- sub("^--file=", "", grep("^--file=", commandArgs(), value = TRUE))
args <- commandArgs(trailingOnly = TRUE)
n <- as.numeric(if (length(args) > 0) args[[1]] else 1e7)
cores <- as.integer(if (length(args) > 1) args[[2]] else 8)
reps <- as.integer(if (length(args) > 2) args[[3]] else 5)
source(file.path(dirname(script), "measure.R"))

sigma <- c(1, 0.3, 1.5)
d <- dorvane_simulate(n, 0.2, c(4, 1.2, 1), sigma, seed = 20261221)[c("w1", "w2")]
serial <- dorvane_fit(d, sigma = sigma, prior = "normal")
fitted_v <- c(serial$vprior[1, 1], serial$vprior[1, 2], serial$vprior[2, 2])
bare <- bare_timer(d$w1, d$w2, fitted_v, sigma, coef(serial)[["p"]])

# Socket workers without Nagle's delay on their replies (R 4.2 waits about
# 40 ms on each reply of more than a few kB otherwise).
cl <- parallel::makePSOCKcluster(cores, rscript_args = c("-e", shQuote("options(socketOptions='no-delay')")))
on.exit(parallel::stopCluster(cl))
on_cluster <- dorvane_fit(d, sigma = sigma, prior = "normal", cluster = cl)

rows <- list()
same <- TRUE
for (r in seq_len(reps)) {
  rows[[r]] <- c(
    bare = bare(),
    predict_serial = elapsed(p1 <- predict(serial)),
    predict_cluster = elapsed(p8 <- predict(on_cluster))
  )
  same <- same && identical(p1, p8)
  rm(p1, p8)
  invisible(gc())
}
times <- do.call(rbind, rows)
med <- apply(times, 2, stats::median)
ratio <- function(a, b = "bare") stats::median(times[, a] / times[, b])
fmt <- function(x, digits = 2) formatC(x, format = "f", digits = digits)

cat(sprintf("n = %s pairs, %d socket workers, normal prior, %d repetitions; %s\n\n", format(n, big.mark = ","),
  cores, reps, format(Sys.time(), "%Y-%m-%d %H:%M UTC", tz = "UTC")))
cat("| what | median | ratio |\n|---|---|---|\n")
cat(sprintf("| bare `.C` odds + posterior mean, one core | %s s | |\n", fmt(med[["bare"]])))
cat(sprintf("| `predict()`, one core | %s s | %sx bare |\n", fmt(med[["predict_serial"]]),
  fmt(ratio("predict_serial"), 1)))
cat(sprintf("| `predict()`, data kept on %d workers | %s s | %sx bare; %sx faster than one core |\n", cores,
  fmt(med[["predict_cluster"]]), fmt(ratio("predict_cluster"), 1), fmt(ratio("predict_serial", "predict_cluster"), 1)))
cat(sprintf("\nIdentical to one core's table: %s.\n\nPer repetition (s):\n\n", if (same) "yes" else "NO"))
cat("|", paste(colnames(times), collapse = " | "), "|\n|", paste(rep("---", ncol(times)), collapse = " | "), "|\n")
for (r in seq_len(nrow(times))) cat("|", paste(fmt(times[r, ]), collapse = " | "), "|\n")

# ---- the steps, timed inside the workers -------------------------------
# Each worker's steps are wrapped to record when they start and end; the
# clocks are this host's, so the times line up with the call's start.
steps <- c("for_each_chunk", "wait_for_markers", "wait_for_shares", "split_sample", "split_group", "split_sort",
  "split_return", "list_error_rate")
timed <- function(fun) {
  ns <- asNamespace("dorvane")
  original <- get(fun, ns)
  unlockBinding(fun, ns)
  assign(fun, function(...) {
    start <- Sys.time()
    on.exit(assign(".stamps", rbind(get0(".stamps", globalenv()),
      data.frame(step = fun, start = as.double(start), end = as.double(Sys.time()))), globalenv()))
    original(...)
  }, envir = ns)
  NULL
}
environment(timed) <- globalenv()
# (An older build without some of these steps, for comparison, times the
# others.)
steps <- intersect(steps, ls(asNamespace("dorvane"), all.names = TRUE))
for (fun in steps) invisible(parallel::clusterCall(cl, timed, fun))
invisible(parallel::clusterEvalQ(cl, if (exists(".stamps", globalenv())) rm(".stamps", envir = globalenv())))
here <- new.env()
ns <- asNamespace("dorvane")
original_read <- get("read_column", ns)
unlockBinding("read_column", ns)
assign("read_column", function(path, n, drop = FALSE) {
  start <- Sys.time()
  on.exit(here$reads <- rbind(here$reads, data.frame(col = basename(path), start = as.double(start),
    end = as.double(Sys.time()))))
  original_read(path, n, drop)
}, envir = ns)
t0 <- as.double(Sys.time())
total <- elapsed(predict(on_cluster))
assign("read_column", original_read, envir = ns)
stamps <- parallel::clusterEvalQ(cl, get0(".stamps", globalenv()))
cat(sprintf("\nOne predict() timed inside (%s s in all), seconds from its start, per worker:\n\n", fmt(total)))
cat("| worker | table share | waits for the shares | read + sample | group + write | sort, chain, write back | read back, scatter, write | waiting on the others | a whole column's list rate |\n")
cat("|---|---|---|---|---|---|---|---|---|\n")
span <- function(s, step) {
  r <- s[s$step == step, ]
  if (!nrow(r)) return("")
  sprintf("%s-%s", fmt(min(r$start) - t0), fmt(max(r$end) - t0))
}
for (w in seq_along(stamps)) {
  s <- stamps[[w]]
  if (is.null(s)) next
  waits <- s[s$step %in% c("wait_for_markers", "wait_for_shares"), ]
  cat(sprintf("| %d | %s | %s | %s | %s | %s | %s | %s s | %s |\n", w, span(s, "for_each_chunk"),
    if (nrow(waits)) sprintf("%s-%s", fmt(waits$start[1] - t0), fmt(waits$end[1] - t0)) else "",
    span(s, "split_sample"), span(s, "split_group"), span(s, "split_sort"), span(s, "split_return"),
    fmt(sum(waits$end - waits$start)), span(s, "list_error_rate")))
}
reads <- here$reads
cat(sprintf("\nHere: the nine table columns read %s-%s s; the three list rates %s-%s s.\n",
  fmt(min(reads$start[!reads$col %in% c("qvalue", "svalue1", "svalue2")]) - t0),
  fmt(max(reads$end[!reads$col %in% c("qvalue", "svalue1", "svalue2")]) - t0),
  fmt(min(reads$start[reads$col %in% c("qvalue", "svalue1", "svalue2")]) - t0),
  fmt(max(reads$end) - t0)))
cat(sprintf("\nLoad average: %s\n", paste(readLines("/proc/loadavg"), collapse = " ")))
