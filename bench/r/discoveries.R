# Usage: Rscript bench/r/discoveries.R [REPLICATES] [CORES] [RESULT.md]
# Calibration of dorvane_discoveries(): over REPLICATES simulated data sets
# per scenario, with the true signal known, the mean false discovery
# proportion of the lists at each target rate, for the signal call and for
# the sign of each coordinate; then pure noise, where the lists must be
# empty. Writes RESULT.md (default bench/results/r/DISCOVERIES.md). Defaults:
# REPLICATES = 200, CORES = 4 (forked, one data set each).
suppressPackageStartupMessages(library(dorvane))
args <- commandArgs(trailingOnly = TRUE)
replicates <- as.integer(if (length(args) > 0) args[[1]] else 200)
cores <- as.integer(if (length(args) > 1) args[[2]] else 4)
result <- if (length(args) > 2) args[[3]] else "bench/results/r/DISCOVERIES.md"

targets <- c(0.05, 0.1)
kinds <- c("signal", "sign1", "sign2")
sigma <- c(1, 0.3, 1.5)
scenarios <- list(
  list(name = "moderate", n = 5000, p = 0.1, vprior = c(4, 1.2, 1), sigma = sigma),
  list(name = "sparse, strong", n = 10000, p = 0.02, vprior = c(16, 4, 9), sigma = sigma),
  list(name = "dense, weak", n = 5000, p = 0.3, vprior = c(2, 0.5, 1), sigma = sigma),
  list(name = "per-pair standard errors", n = 5000, p = 0.1, vprior = c(6, 2, 3),
    sigma = c(1, 0.4, 1), per_pair = TRUE)
)

# A discovery is false when the pair has no signal (signal list), or when
# the coordinate is zero or has the other sign (sign lists).
false_discoveries <- function(found, truth, kind) {
  rows <- as.integer(rownames(found))
  switch(kind,
    signal = !truth$signal[rows],
    sign1 = sign(truth$theta1[rows]) != sign(found$mean1),
    sign2 = sign(truth$theta2[rows]) != sign(found$mean2)
  )
}

one_replicate <- function(seed, sc) {
  d <- dorvane_simulate(sc$n, sc$p, sc$vprior, sc$sigma, seed = seed)
  fit <- suppressWarnings(if (isTRUE(sc$per_pair)) {
    # z-scores standardised by known, varying standard errors
    se1 <- exp(stats::rnorm(sc$n, 0, 0.7))
    se2 <- exp(stats::rnorm(sc$n, 0, 0.7))
    dorvane_fit(d$w1 * se1, d$w2 * se2, se1 = se1, se2 = se2, cor = sc$sigma[2], prior = "normal")
  } else {
    dorvane_fit(d$w1, d$w2, sigma = sc$sigma, prior = "normal")
  })
  post <- predict(fit)
  # The same lists under the true prior separate the error of the
  # estimated prior from the noise of small lists.
  v <- sc$vprior
  truth <- fit
  truth$coefficients[] <- c(sc$p, v[1], v[2] / sqrt(v[1] * v[3]), v[3])
  truth$vprior[] <- v[c(1, 2, 2, 3)]
  true_post <- predict(truth)
  fdp_of <- function(post, target, kind) {
    found <- post[dorvane:::discovery_rows(post, target, kind), , drop = FALSE]
    list(found = found, fdp = if (nrow(found)) mean(false_discoveries(found, d, kind)) else 0)
  }
  out <- list()
  for (target in targets) for (kind in kinds) {
    list_fit <- fdp_of(post, target, kind)
    found <- list_fit$found
    local <- found[[dorvane:::discovery_columns[[kind]][["local"]]]]
    out[[length(out) + 1]] <- data.frame(seed = seed, target = target, kind = kind,
      size = nrow(found), fdp = list_fit$fdp,
      claimed = if (nrow(found)) mean(local) else 0,
      true_prior_fdp = fdp_of(true_post, target, kind)$fdp)
  }
  do.call(rbind, out)
}

started <- proc.time()[["elapsed"]]
calibration <- do.call(rbind, lapply(scenarios, function(sc) {
  runs <- parallel::mclapply(seq_len(replicates), one_replicate, sc = sc, mc.cores = cores)
  cbind(scenario = sc$name, do.call(rbind, runs))
}))

# Pure noise with a correlated, unequal-variance Sigma: how many lists are
# not empty, and how many pairs they hold in all.
noise_runs <- list(c(n = 1e4, seeds = replicates), c(n = 1e5, seeds = max(20, replicates %/% 10)))
noise <- do.call(rbind, lapply(noise_runs, function(run) {
  res <- parallel::mclapply(seq_len(run[["seeds"]]), function(seed) {
    d <- dorvane_simulate(run[["n"]], p = 0, vprior = c(1, 0, 1), sigma = sigma, seed = 1000 + seed)
    fit <- suppressWarnings(dorvane_fit(d$w1, d$w2, sigma = sigma, prior = "normal"))
    post <- predict(fit)
    vapply(kinds, function(kind) length(dorvane:::discovery_rows(post, 0.05, kind)), 1)
  }, mc.cores = cores)
  sizes <- do.call(rbind, res)
  data.frame(n = run[["n"]], seeds = run[["seeds"]], kind = kinds,
    nonempty = colSums(sizes > 0), pairs = colSums(sizes))
}))
minutes <- (proc.time()[["elapsed"]] - started) / 60

summary_rows <- function(x) {
  groups <- split(x, list(x$scenario, x$target, x$kind), drop = TRUE)
  rows <- lapply(groups, function(g) {
    data.frame(scenario = g$scenario[1], target = g$target[1], kind = g$kind[1],
      mean_fdp = mean(g$fdp), se = stats::sd(g$fdp) / sqrt(nrow(g)),
      true_prior = mean(g$true_prior_fdp), true_se = stats::sd(g$true_prior_fdp) / sqrt(nrow(g)),
      claimed = mean(g$claimed), size = mean(g$size), over = mean(g$fdp > g$target[1]))
  })
  out <- do.call(rbind, rows)
  out[order(match(out$scenario, vapply(scenarios, `[[`, "", "name")), out$target,
    match(out$kind, kinds)), ]
}
table <- summary_rows(calibration)

f3 <- function(x) sprintf("%.3f", x)
describe <- vapply(scenarios, function(sc) {
  sprintf("- **%s**: n = %s, p = %g, V = (%s), %s", sc$name, format(sc$n, big.mark = ","), sc$p,
    paste(sc$vprior, collapse = ", "),
    if (isTRUE(sc$per_pair)) {
      sprintf("estimates b = z * se with se lognormal (sd 0.7 on the log scale), fitted with se1, se2 and cor = %g", sc$sigma[2])
    } else {
      sprintf("Sigma = (%s)", paste(sc$sigma, collapse = ", "))
    })
}, "")
lines <- c(
  "# Calibration of the discovery lists",
  "",
  sprintf("Written by `bench/r/discoveries.R` on %s (R %s, %.1f minutes on %d processes).",
    format(Sys.time(), "%Y-%m-%d %H:%M UTC", tz = "UTC"), getRversion(), minutes, cores),
  sprintf("Each scenario: %d data sets from `dorvane_simulate()` (seeds 1 to %d), fitted with the", replicates, replicates),
  "default `dorvane_fit()`; the lists are `dorvane_discoveries()` at each target. A discovery is",
  "false when the pair has no signal (signal) or its coordinate is zero or of the other sign",
  "(sign1, sign2). FDP = false discoveries / discoveries (0 for an empty list).",
  "",
  describe,
  "",
  "| scenario | target | list | mean FDP (s.e.) | mean claimed FDR | mean list size | share of sets with FDP > target | mean FDP with the true prior (s.e.) |",
  "|---|---|---|---|---|---|---|---|",
  sprintf("| %s | %g | %s | %s (%s) | %s | %.1f | %.2f | %s (%s) |", table$scenario, table$target, table$kind,
    f3(table$mean_fdp), f3(table$se), f3(table$claimed), table$size, table$over,
    f3(table$true_prior), f3(table$true_se)),
  "",
  "The claimed FDR of a list is its mean local rate (lfdr or lfsr), the rate the model",
  "promises; the mean FDP is what the lists delivered against the known truth. The last",
  "column lists the same data under the true prior instead of the fitted one: there the",
  "mean FDP equals the mean claimed rate in expectation, so it shows how far the noise of",
  "small lists alone moves the figures.",
  "",
  "## Pure noise",
  "",
  "Data with no signal (p = 0), Sigma = (1, 0.3, 1.5), default fit; lists at FDR 0.05.",
  "",
  "| n | data sets | list | non-empty lists | pairs listed in all |",
  "|---|---|---|---|---|",
  sprintf("| %s | %d | %s | %d | %d |", format(noise$n, big.mark = ",", scientific = FALSE), noise$seeds,
    noise$kind, noise$nonempty, noise$pairs)
)
writeLines(lines, result)
cat(lines, sep = "\n")
