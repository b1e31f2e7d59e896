# Usage: R_LIBS=build/rlib Rscript bench/r/predict-speed.R [N] [REPS]
#   defaults: N = 1e7, REPS = 3
# predict() on one core at n = N pairs (the model of speed.R), for the
# normal prior (its own data) and the mixture prior (fitted to the first
# 10^5 pairs, predicting all N), each against "bare": the routines' own .C
# calls on the same data (odds and posterior mean, outputs preallocated).
# Every repetition takes all times side by side, so the machine's load
# falls on both sides of each ratio; the parts (the posterior table, one
# list error rate) say where the time goes. The peak memory of each
# predict() above its output is measured in a fresh process. Rewrites the
# predict section of bench/results/r/SPEED.md (between its markers) and prints it.
suppressPackageStartupMessages(library(dorvane))
script <- sub("^--file=", "", grep("^--file=", commandArgs(), value = TRUE))
args <- commandArgs(trailingOnly = TRUE)
memory_case <- length(args) && args[[1]] == "--memory"
if (memory_case) {
  memory_prior <- args[[2]]
  memory_out <- args[[4]]
  args <- args[3]
}
n <- as.numeric(if (length(args) > 0) args[[1]] else 1e7)
reps <- as.integer(if (length(args) > 1) args[[2]] else 3)

sigma <- c(1, 0.3, 1.5)
d <- dorvane_simulate(n, 0.2, c(4, 1.2, 1), sigma, seed = 20261221)[c("w1", "w2")]
started <- Sys.time()
# A memory case fits only its own prior: after a fit of the other too the
# heap is in another state (the normal prior's predict() then measured
# 38 MB above its output, against 180 MB after its own fit alone).
fits <- if (memory_case) memory_prior else c("normal", "mixture")
if ("normal" %in% fits) normal <- dorvane_fit(d, sigma = sigma, prior = "normal")
if ("mixture" %in% fits) mixture <- dorvane_fit(lapply(d, `[`, seq_len(min(n, 1e5))), sigma = sigma, prior = "mixture")
new <- data.frame(w1 = d$w1, w2 = d$w2)

source(file.path(dirname(script), "measure.R"))
# The rise of the peak RSS over the RSS before, less the output's size, in
# MB.
peak_above_output_mb <- function(expr, env = parent.frame()) {
  m <- eval(substitute(peak_rise_mb(expr, env)))
  output <- as.numeric(utils::object.size(m$value)) / 2^20
  c(above = m$mb - output, output = output)
}

# Memory in a fresh process (this script with --memory PRIOR N OUT), so
# that no earlier call has grown the heap or moved R's collection trigger.
if (memory_case) {
  m <- if (memory_prior == "normal") peak_above_output_mb(predict(normal)) else peak_above_output_mb(predict(mixture, newdata = new))
  saveRDS(m, memory_out)
  quit(save = "no")
}
memory_in_fresh_process <- function(prior) {
  out <- tempfile(fileext = ".rds")
  status <- system2(file.path(R.home("bin"), "Rscript"), c(script, "--memory", prior, format(n, scientific = FALSE), out))
  if (status != 0) stop("the memory case of the ", prior, " prior failed")
  readRDS(out)
}
memory <- list(normal = memory_in_fresh_process("normal"), mixture = memory_in_fresh_process("mixture"))

fitted_v <- c(normal$vprior[1, 1], normal$vprior[1, 2], normal$vprior[2, 2])
bare <- bare_timer(d$w1, d$w2, fitted_v, sigma, coef(normal)[["p"]])

rows <- list()
for (r in seq_len(reps)) {
  rows[[r]] <- c(
    bare = bare(),
    normal = elapsed(p <- predict(normal)),
    normal_table = elapsed(tab <- dorvane:::posterior_table(normal$data, normal, normal$control$chunk_size)),
    one_rate = elapsed(dorvane:::list_error_rate(tab$lfsr1)),
    one_order = elapsed(order(tab$lfsr1, method = "radix")),
    mixture = elapsed(pm <- predict(mixture, newdata = new)),
    mixture_table = elapsed(dorvane:::posterior_table(d, mixture, mixture$control$chunk_size))
  )
  rm(p, tab, pm)
}
times <- do.call(rbind, rows)
med <- apply(times, 2, stats::median)
ratio <- function(a, b = "bare") stats::median(times[, a] / times[, b])
data_mb <- 16 * n / 2^20

fmt <- function(x, digits = 2) formatC(x, format = "f", digits = digits)
memory_row <- function(prior) {
  m <- memory[[prior]]
  sprintf("| `predict()` peak memory above its output (%.0f MB), %s prior | %.0f MB | the data, %.0f MB | %.2fx the data | <= 2x |",
    m[["output"]], prior, m[["above"]], data_mb, m[["above"]] / data_mb)
}
lines <- c(
  "<!-- predict:begin -->",
  "## predict() on one core",
  "",
  sprintf(paste0("Written by `bench/r/predict-speed.R` (run %s UTC, %.0f s, dorvane %s). n = %s pairs; the normal prior ",
    "fitted to them, the mixture prior fitted to the first 10^5 and predicting all; %d repetitions, each taking every ",
    "time below side by side; medians, and ratios as medians of the per-repetition ratios. Load average at the end: %s ",
    "(15 cores, shared)."),
    format(started, "%Y-%m-%d %H:%M", tz = "UTC"), as.numeric(difftime(Sys.time(), started, units = "secs")),
    as.character(utils::packageVersion("dorvane")), format(n, big.mark = ",", scientific = FALSE), reps,
    paste(readLines("/proc/loadavg"), collapse = " ")),
  "",
  "| what | time | against | ratio | target |",
  "|---|---|---|---|---|",
  sprintf("| `predict()`, normal prior | %s s | bare `.C` odds + posterior mean, %s s | %sx bare | <= 8x |",
    fmt(med[["normal"]]), fmt(med[["bare"]]), fmt(ratio("normal"), 1)),
  sprintf("| its posterior table alone (nine columns) | %s s | bare | %sx bare | |",
    fmt(med[["normal_table"]]), fmt(ratio("normal_table"), 1)),
  sprintf("| one list error rate (`lfsr1` to `svalue1`; three a table) | %s s | bare | %sx bare | |",
    fmt(med[["one_rate"]]), fmt(ratio("one_rate"), 1)),
  sprintf("| of which its radix `order()` alone | %s s | bare | %sx bare | |",
    fmt(med[["one_order"]]), fmt(ratio("one_order"), 1)),
  sprintf("| `predict()`, mixture prior (%d components) | %s s | bare | %sx bare | |",
    nrow(mixture$components), fmt(med[["mixture"]]), fmt(ratio("mixture"), 1)),
  sprintf("| its posterior table alone | %s s | bare | %sx bare | |",
    fmt(med[["mixture_table"]]), fmt(ratio("mixture_table"), 1)),
  memory_row("normal"),
  memory_row("mixture"),
  "",
  paste("Memory is measured in a fresh process for each prior. The mixture prior's counts the copy of `newdata`",
    "that `predict()` makes; the normal prior predicts its own data, which it does not copy."),
  "",
  "What stops the targets that are missed:",
  "",
  sprintf(paste("- *predict(), 8x bare on one core*: the three list error rates (q- and s-values) alone take %.1fx bare,",
    "of which %.1fx is `order()`; the rest of each is one gather into sorted order, one `cumsum()`, one division and",
    "one scatter back (into the sorted copy's memory: a fresh copy of the column is no longer made), each one pass",
    "of R's own primitives over fresh memory (every new vector of 10^7 doubles faults in 80 MB of pages). The nine",
    "columns of the table take %.1fx: two `pnorm()` calls for the lfsr columns (0.47 s each at 10^7; the exact",
    "tails, no cheaper way to the same bits), the 720 MB of the output paged in (0.67 s for the nine `double(n)`),",
    "and R's subassignment of each chunk into it (about 0.06 s a column). Measured at 10^7 and not taken, for",
    "one column's sort: `sort.int(index.return = TRUE)` 1.3 s against `order()` plus gather 0.9 s (it gathers",
    "too); data.table's ordering 1.1 s on one thread (0.5 s on eight), `setorderv()` of the column with its",
    "row numbers 1.7 s on one thread (0.8 s on eight); an integer key first, `order(key, x)`, 0.1 + 0.5 s;",
    "`fsort()` 0.35 s gives the sorted values but no order, and finding each value's place again",
    "(`findInterval()`) takes 18 s. Reaching 8x needs the sort and the running means in compiled code."),
    3 * ratio("one_rate"), 3 * ratio("one_order"), ratio("normal_table")),
  "",
  "Per repetition (seconds):",
  "",
  times_table(times, fmt),
  "<!-- predict:end -->"
)

write_marked_section(file.path(dirname(script), "..", "results", "r", "SPEED.md"), "predict", lines)
