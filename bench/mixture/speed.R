# Speed and memory of the mixture prior against the normal prior at
# n = N pairs (signals 40 % shared, 30 % only in w1, 30 % only in w2,
# p = 0.1; Sigma = [[1, .3], [.3, 1]] given). Each case runs in a fresh R
# process (this script with --case): it draws the data, resets its peak
# resident set size, and times the fit and the posterior table; the cases
# are interleaved over REPS rounds, so the ratio is taken side by side.
#   R_LIBS=build/rlib Rscript bench/mixture/speed.R [N] [REPS]
# Writes bench/results/mixture/SPEED.md.
suppressPackageStartupMessages(library(dorvane))
script <- sub("^--file=", "", grep("^--file=", commandArgs(), value = TRUE))
args <- commandArgs(trailingOnly = TRUE)

# draw() and the 20,000-pair data sets.
here <- dirname(script)
source(file.path(here, "speed-data.R"))

peak_kb <- function() {
  line <- grep("^VmHWM:", readLines("/proc/self/status"), value = TRUE)
  as.numeric(strsplit(trimws(sub(".*:", "", line)), " +")[[1]][1])
}
rss_kb <- function() {
  line <- grep("^VmRSS:", readLines("/proc/self/status"), value = TRUE)
  as.numeric(strsplit(trimws(sub(".*:", "", line)), " +")[[1]][1])
}

cases <- list(
  normal = function(d) {
    fit <- suppressWarnings(dorvane_fit(d$w1, d$w2, sigma = c(1, 0.3, 1), prior = "normal", keep_data = FALSE))
    list(fit = fit, table = function() predict(fit, newdata = cbind(w1 = d$w1, w2 = d$w2)))
  },
  mixture = function(d) {
    fit <- dorvane_fit(d$w1, d$w2, sigma = c(1, 0.3, 1), prior = "mixture", keep_data = FALSE)
    list(fit = fit, table = function() predict(fit, newdata = cbind(w1 = d$w1, w2 = d$w2)))
  }
)

if (length(args) && args[1] == "--case") {
  n <- as.numeric(args[3])
  d <- draw(n, 20261221)
  # Loading mixsqp's imports (irlba, then Matrix) is once per session, not
  # per fit: timed apart.
  load_time <- system.time(loadNamespace("mixsqp"))[["elapsed"]]
  gc()
  writeLines("5", "/proc/self/clear_refs")
  before <- rss_kb()
  t0 <- proc.time()[["elapsed"]]
  made <- cases[[args[2]]](d)
  t1 <- proc.time()[["elapsed"]]
  table <- made$table()
  t2 <- proc.time()[["elapsed"]]
  components <- if (!is.null(made$fit$components)) nrow(made$fit$components) else 1L
  cat(sprintf("RESULT %s %.3f %.3f %.0f %.0f %d %.3f\n", args[2], t1 - t0, t2 - t1, before, peak_kb(), components,
    load_time))
  quit(save = "no")
}

n <- if (length(args) >= 1) as.numeric(args[1]) else 1e6
reps <- if (length(args) >= 2) as.integer(args[2]) else 3L
rows <- list()
for (rep in seq_len(reps)) for (case in names(cases)) {
  out <- system2(file.path(R.home("bin"), "Rscript"), c(script, "--case", case, format(n, scientific = FALSE)),
    stdout = TRUE, stderr = FALSE)
  res <- strsplit(grep("^RESULT", out, value = TRUE), " ")[[1]]
  rows[[length(rows) + 1L]] <- data.frame(rep = rep, case = res[2], fit = as.numeric(res[3]),
    table = as.numeric(res[4]), before_mb = as.numeric(res[5]) / 1024, peak_mb = as.numeric(res[6]) / 1024,
    components = as.integer(res[7]), load = as.numeric(res[8]))
}
x <- do.call(rbind, rows)
x$total <- x$fit + x$table
med <- aggregate(cbind(fit, table, total, peak_mb, before_mb) ~ case, x, stats::median)
ratio <- x$total[x$case == "mixture"] / x$total[x$case == "normal"]
lines <- c("# Speed of the mixture prior", "",
  sprintf("n = %s pairs, %d interleaved rounds, one process per case and round (fresh R), one core each; the machine was shared, so the ratio of each round is the figure to read. Peak: the process's peak resident set size during fit + table (data drawn before: the \"before\" column is the resident size then).", format(n, big.mark = ",", scientific = FALSE), reps), "",
  "| prior | fit (s) | table (s) | fit + table (s) | RSS before (MB) | peak RSS (MB) |", "|---|---|---|---|---|---|",
  sprintf("| %s | %.2f | %.2f | %.2f | %.0f | %.0f |", med$case, med$fit, med$table, med$total, med$before_mb, med$peak_mb),
  "", sprintf("Mixture / normal, fit + table, per round: %s (median %.2f). Components kept by the mixture: %s. Loading mixsqp's namespace (with irlba and Matrix), once per R session and not included above: median %.1f s.",
    paste(sprintf("%.2f", ratio), collapse = ", "), stats::median(ratio), paste(unique(x$components[x$case == "mixture"]), collapse = ", "),
    stats::median(x$load)))
# One component's posterior mean over all pairs: the closed 2 x 2 form in
# vectorised R against the compiled posterior-mean routine (which takes
# one covariance for all pairs and a non-singular component), side by
# side in this process.
ns <- asNamespace("dorvane")
d <- draw(n, 1)
md <- ns$mixture_from_z(d$w1, d$w2, 1, 1, 0.3)
comp <- ns$mixture_components(c(1, 3), rhos = 0.5)
k <- which(comp$kind == "shared")[1]
closed <- function() ns$component_posterior(md, comp, k, module = FALSE)
compiled <- function() ns$component_posterior(md, comp, k, module = TRUE)
stopifnot(isTRUE(all.equal(closed()$mean1, compiled()$mean1, tolerance = 1e-12)))
marks <- bench::mark(closed = closed(), compiled = compiled(), iterations = 15, check = FALSE, filter_gc = FALSE)
lines <- c(lines, "", sprintf("One component's posterior mean and variances at n = %s (bench::mark, 15 runs, medians): closed form in R %.1f ms, memory %.0f MB; with the compiled posterior-mean routine for the mean %.1f ms, memory %.0f MB. The table uses the closed form.",
  format(n, big.mark = ",", scientific = FALSE), 1000 * as.numeric(marks$median[1]), as.numeric(marks$mem_alloc[1]) / 2^20,
  1000 * as.numeric(marks$median[2]), as.numeric(marks$mem_alloc[2]) / 2^20))
# At the study's size, n = 20,000, in this process (mixsqp loaded): the
# figure to set beside other mixture tools' seconds per 20,000 pairs.
small <- draw(20000, 2)
small_m <- cbind(w1 = small$w1, w2 = small$w2)
invisible(loadNamespace("mixsqp"))
one_run <- function(prior) {
  t0 <- proc.time()[["elapsed"]]
  fit <- suppressWarnings(dorvane_fit(small$w1, small$w2, sigma = c(1, 0.3, 1), prior = prior, keep_data = FALSE))
  predict(fit, newdata = small_m)
  proc.time()[["elapsed"]] - t0
}
# Effects drawn the same way, estimated with per-pair standard errors
# (30-fold range), with `cor` given and left to the fit (the usual case
# for summary statistics).
per_pair <- speed_data()$per_pair
per_pair_run <- function(cor = NULL) {
  t0 <- proc.time()[["elapsed"]]
  fit <- dorvane_fit(per_pair$b1, per_pair$b2, se1 = per_pair$se1, se2 = per_pair$se2, cor = cor, keep_data = FALSE)
  predict(fit, newdata = per_pair)
  proc.time()[["elapsed"]] - t0
}
small_times <- sapply(1:7, function(i) c(mixture = one_run("mixture"), normal = one_run("normal"),
  per_pair_given = per_pair_run(0.3), per_pair = per_pair_run()))
lines <- c(lines, "", sprintf("At n = 20,000 (7 interleaved runs in one process, mixsqp loaded): fit + table %.2f s with the mixture, %.2f s with the normal prior (medians). The same with per-pair standard errors from 0.1 to 3: %.2f s with the mixture and `cor` given, %.2f s with the noise correlation estimated (the default when `cor` is missing).",
  stats::median(small_times["mixture", ]), stats::median(small_times["normal", ]),
  stats::median(small_times["per_pair_given", ]), stats::median(small_times["per_pair", ])))
writeLines(lines, file.path(dirname(script), "..", "results", "mixture", "SPEED.md"))
cat(lines, sep = "\n")
