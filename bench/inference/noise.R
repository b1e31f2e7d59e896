# Usage: R_LIBS=build/rlib Rscript bench/inference/noise.R
# No false signal on pure noise, and signal recovered where there is some.
#
# 1. Pure noise, two noise covariances, n = 1e4 and 1e5, 20 seeds each:
#    how many seeds give any discovery at FDR 5 % (target: none in at
#    least 19 of 20) with the default nullweight = 10 and with plain
#    maximum likelihood (nullweight = 1); the fitted p and the warnings.
# 2. Signal, p in {0.05, 0.1, 0.2, 0.3}, V = [[4, 1.2], [1.2, 1]], n = 1e4,
#    20 seeds each: the share of estimates within 4 standard errors of the
#    truth, and the true discoveries at FDR 5 % under the fitted prior
#    against those under the true prior.
script <- sub("^--file=", "", grep("^--file=", commandArgs(), value = TRUE))
source(file.path(dirname(script), "common.R"))
# known_prior(), the true prior as a fit (the tests' builder).
source(file.path(dirname(script), "..", "..", "tests", "testthat", "helper-builders.R"))
started <- Sys.time()
seeds <- 1:20

# --- 1. pure noise ---------------------------------------------------------
noise_sigmas <- list(
  "[[1, .3], [.3, 1.5]]" = c(1, 0.3, 1.5),
  "[[.5, -.85], [-.85, 4]] (rho -.6)" = c(0.5, -0.85, 4)
)
# The first 20 seeds of each case are the table the target is about (both
# nullweights); 180 more at the default nullweight estimate the rate of
# seeds with any false discovery more finely.
extra_seeds <- 21:200
noise_cases <- expand.grid(seed = c(seeds, extra_seeds), n = c(1e4, 1e5), sigma = names(noise_sigmas),
  stringsAsFactors = FALSE)

noise_one <- function(i) {
  case <- noise_cases[i, ]
  sigma <- noise_sigmas[[case$sigma]]
  # The model is equivariant under linear maps of the pairs (Sigma and V
  # transform alike), so pure noise drawn from the same seed under another
  # Sigma would repeat the same experiment: each Sigma has seeds of its own.
  seed <- 1000 * case$n / 1e4 + case$seed + 1e6 * match(case$sigma, names(noise_sigmas))
  d <- dorvane_simulate(case$n, 0, c(0, 0, 0), sigma, seed = seed)
  weights <- if (case$seed %in% seeds) c(10, 1) else 10
  rows <- lapply(weights, function(nw) {
    fit <- quiet_fit(d$w1, d$w2, sigma = sigma, nullweight = nw, keep_data = TRUE)
    found <- fdr_discoveries(predict(fit)$lfdr)
    data.frame(sigma = case$sigma, n = case$n, seed = case$seed, nullweight = nw,
      p = coef(fit)[["p"]], discoveries = length(found),
      warned = length(fit$diagnostics) > 0,
      p_at_bound = any(grepl("^p is at its lower", fit$diagnostics)),
      unidentified = any(grepl("V is negligible", fit$diagnostics)),
      p_upper = any(grepl("^p is at its upper", fit$diagnostics)),
      rho_bound = any(grepl("^rho is at its", fit$diagnostics)),
      not_pd = any(grepl("not positive definite", fit$diagnostics)),
      converged = fit$convergence == 0L)
  })
  do.call(rbind, rows)
}
noise <- do.call(rbind, par_map(seq_len(nrow(noise_cases)), noise_one))

q <- function(x, probs) paste(signif(stats::quantile(x, probs), 2), collapse = " / ")
extended <- noise[noise$nullweight == 10, ]
noise <- noise[noise$seed %in% seeds, ]
noise_summary <- do.call(rbind, lapply(split(noise, list(noise$nullweight, noise$n, noise$sigma)), function(g) {
  data.frame(
    Sigma = g$sigma[1], n = format(g$n[1], scientific = TRUE), nullweight = g$nullweight[1],
    `seeds with any discovery` = sprintf("%d / %d", sum(g$discoveries > 0), nrow(g)),
    `discoveries (max)` = max(g$discoveries),
    `fitted p: min / median / max` = q(g$p, c(0, 0.5, 1)),
    `fits that warned` = sum(g$warned),
    `p at lower bound` = sum(g$p_at_bound),
    `"V negligible"` = sum(g$unidentified),
    `p at upper bound` = sum(g$p_upper),
    `rho at a bound` = sum(g$rho_bound),
    `information not PD` = sum(g$not_pd),
    `not converged` = sum(!g$converged),
    check.names = FALSE)
}))
noise_summary <- noise_summary[order(noise_summary$Sigma, noise_summary$n, -noise_summary$nullweight), ]
extended_summary <- do.call(rbind, lapply(split(extended, list(extended$n, extended$sigma)), function(g) {
  data.frame(Sigma = g$sigma[1], n = format(g$n[1], scientific = TRUE),
    `seeds with any discovery` = sprintf("%d / %d", sum(g$discoveries > 0), nrow(g)),
    `discoveries (max)` = max(g$discoveries),
    `fitted p: median / 99th pct / max` = q(g$p, c(0.5, 0.99, 1)),
    `p at lower bound` = sum(g$p_at_bound), check.names = FALSE)
}))

# --- 2. signal recovery ----------------------------------------------------
signal_cases <- expand.grid(seed = seeds, p = c(0.05, 0.1, 0.2, 0.3))
signal_n <- 1e4
sigma <- study_sigma

signal_one <- function(i) {
  case <- signal_cases[i, ]
  truth <- study_truth(case$p)
  d <- dorvane_simulate(signal_n, case$p, study_vprior, sigma, seed = 5000 + 100 * case$p * 100 + case$seed)
  true_table <- dorvane:::posterior_table(list(w1 = d$w1, w2 = d$w2), known_prior(truth, study_vprior, sigma),
    dorvane::dorvane_control()$chunk_size)
  true_found <- fdr_discoveries(true_table$lfdr)
  rows <- lapply(c(10, 1), function(nw) {
    fit <- quiet_fit(d$w1, d$w2, sigma = sigma, nullweight = nw)
    s <- summary(fit)$coefficients
    within <- abs(s[, "Estimate"] - truth) <= 4 * s[, "Std. Error"]
    found <- fdr_discoveries(predict(fit)$lfdr)
    data.frame(p = case$p, seed = case$seed, nullweight = nw,
      t(setNames(s[, "Estimate"], paste0("est_", names(truth)))),
      t(setNames(within, paste0("in_", names(truth)))),
      true_fit = sum(d$signal[found]), false_fit = sum(!d$signal[found]),
      true_truth = sum(d$signal[true_found]), false_truth = sum(!d$signal[true_found]),
      warned = length(fit$diagnostics) > 0)
  })
  do.call(rbind, rows)
}
signal <- do.call(rbind, par_map(seq_len(nrow(signal_cases)), signal_one))

signal_summary <- do.call(rbind, lapply(split(signal, list(signal$nullweight, signal$p)), function(g) {
  truth <- study_truth(g$p[1])
  within <- vapply(names(truth), function(k) sum(g[[paste0("in_", k)]], na.rm = TRUE), 0)
  missing_se <- vapply(names(truth), function(k) sum(is.na(g[[paste0("in_", k)]])), 0)
  bias <- vapply(names(truth), function(k) mean(g[[paste0("est_", k)]]) - truth[[k]], 0)
  ratio <- g$true_fit / g$true_truth
  fdp <- function(t, f) mean(ifelse(t + f > 0, f / pmax(t + f, 1), 0))
  data.frame(
    p = g$p[1], nullweight = g$nullweight[1],
    `within 4 SE (p, v11, rho, v22)` = paste(sprintf("%d", within), collapse = ", "),
    `SE missing` = sum(missing_se),
    `mean error (p, v11, rho, v22)` = paste(sprintf("%+.3f", bias), collapse = ", "),
    `true discoveries, fitted prior (mean)` = sprintf("%.1f", mean(g$true_fit)),
    `true prior (mean)` = sprintf("%.1f", mean(g$true_truth)),
    `ratio: mean [min, max]` = sprintf("%.3f [%.3f, %.3f]", mean(ratio), min(ratio), max(ratio)),
    `FDP fitted / true prior` = sprintf("%.3f / %.3f", fdp(g$true_fit, g$false_fit), fdp(g$true_truth, g$false_truth)),
    `fits that warned` = sum(g$warned),
    check.names = FALSE)
}))
signal_summary <- signal_summary[order(-signal_summary$nullweight, signal_summary$p), ]

write_section("No false signal on pure noise (noise.R)", c(
  sprintf(paste("Pure noise (p = 0), %d seeds per row; a discovery is a pair whose q-value",
    "(mean of the lfdr up to it, sorted) is at most 0.05. Target: no discovery in at least",
    "19 of 20 seeds at the default nullweight = 10. nullweight = 1 is plain maximum",
    "likelihood, for comparison. Warnings: the fit's diagnostics (\"p at lower bound\":",
    "no evidence of signal; \"V negligible\": not identified; \"p at upper bound\": the",
    "single-wide-normal optimum); \"rho at a bound\" and \"information not PD\" are",
    "what a tiny p fitted to a few outlying pairs usually gives)."), length(seeds)),
  "",
  md_table(noise_summary),
  "",
  sprintf("The same with %d seeds per case (the 20 above and %d more), default nullweight = 10 only:",
    length(seeds) + length(extra_seeds), length(extra_seeds)),
  "",
  md_table(extended_summary),
  ""
))
write_section("Signal recovery (noise.R)", c(
  sprintf(paste("p as given, V = [[4, 1.2], [1.2, 1]] (rho = 0.6), Sigma = [[1, .3], [.3, 1.5]],",
    "n = %g, %d seeds per row. \"Within 4 SE\": seeds (of %d) whose estimate lies within 4",
    "standard errors (summary()) of the truth, per parameter. True discoveries at FDR 5 %%",
    "under the fitted prior against under the true prior (posterior table with the true",
    "parameters); the ratio is per seed. FDP: the mean false discovery proportion."),
    signal_n, length(seeds), length(seeds)),
  "",
  md_table(signal_summary),
  "",
  stamp(started)
))
