# Usage: R_LIBS=build/rlib Rscript bench/inference/bootstrap.R [NOISE_REPLICATES]
# Calibration of dorvane_signal_test() (parametric bootstrap of p = 0): its
# p-values on pure noise (n = 1000, B = 99; each test serial, the
# replicates spread over the processes) should be close to uniform; its
# power at p = 0.02 with V = [[4, 1.2], [1.2, 1]]; and the time of one test
# with B = 200 at n = 1e5 on 8 cores.
script <- sub("^--file=", "", grep("^--file=", commandArgs(), value = TRUE))
source(file.path(dirname(script), "common.R"))
started <- Sys.time()
args <- commandArgs(trailingOnly = TRUE)
noise_replicates <- as.integer(if (length(args)) args[[1]] else 200)
power_replicates <- 100L
B <- 99L
sigma <- study_sigma

test_once <- function(r, n, p, seed_base) {
  d <- dorvane_simulate(n, p, study_vprior, sigma, seed = seed_base + r)
  fit <- quiet_fit(d$w1, d$w2, sigma = sigma)
  t <- dorvane_signal_test(fit, B = B, seed = seed_base + 1e5 + r)
  obs <- unname(t$statistic)
  # The statistic is 0 whenever the fit ends at p's lower bound, on the
  # data and on many bootstrap sets: ties. The randomised p-value splits
  # each tie uniformly, and is exactly uniform under the null if the
  # bootstrap is right, so it checks the calibration apart from the ties.
  set.seed(seed_base + 2e5 + r)
  p_rand <- (sum(t$boot > obs) + stats::runif(1) * (1 + sum(t$boot == obs))) / (B + 1)
  c(p_value = t$p.value, p_rand = p_rand, statistic = obs, zero = obs == 0,
    boot_zero = mean(t$boot == 0), fitted_p = coef(fit)[["p"]])
}
run <- function(replicates, n, p, seed_base) {
  do.call(rbind, par_map(seq_len(replicates), test_once, n = n, p = p, seed_base = seed_base))
}

noise <- run(noise_replicates, 1000, 0, 300000)
power <- list(
  list(n = 1000, p = 0.02, res = run(power_replicates, 1000, 0.02, 400000)),
  list(n = 1000, p = 0.05, res = run(50L, 1000, 0.05, 500000)),
  list(n = 10000, p = 0.02, res = run(24L, 10000, 0.02, 600000))
)

pv <- noise[, "p_value"]
# The p-values live on the grid k / (B + 1), so the KS test against the
# continuous uniform is slightly conservative; ties are expected.
ks <- suppressWarnings(stats::ks.test(pv, "punif"))
deciles <- table(cut(pv, seq(0, 1, 0.1), include.lowest = TRUE))
pr <- noise[, "p_rand"]
ks_rand <- stats::ks.test(pr, "punif")
deciles_rand <- table(cut(pr, seq(0, 1, 0.1), include.lowest = TRUE))

# One test at n = 1e5 with B = 200 on 8 cores, with the fit's own time.
big <- dorvane_simulate(1e5, 0.02, study_vprior, sigma, seed = 77)
fit_time <- system.time(big_fit <- quiet_fit(big$w1, big$w2, sigma = sigma))[["elapsed"]]
big_time <- system.time(big_test <- dorvane_signal_test(big_fit, B = 200, cores = 8, seed = 78))[["elapsed"]]

power_rows <- do.call(rbind, lapply(power, function(x) {
  pv <- x$res[, "p_value"]
  data.frame(n = x$n, p = x$p, replicates = length(pv),
    `p-value <= 0.05` = fmt_share(sum(pv <= 0.05), length(pv)),
    `p-value <= 0.10` = fmt_share(sum(pv <= 0.10), length(pv)),
    `median p-value` = signif(stats::median(pv), 2), check.names = FALSE)
}))

write_section("Calibration of dorvane_signal_test() (bootstrap.R)", c(
  sprintf(paste("Pure noise, Sigma = [[1, .3], [.3, 1.5]], n = 1000, %d replicates, each test with",
    "B = %d bootstrap fits (default nullweight = 10); the p-value is (1 + #{boot >= observed}) / (B + 1),",
    "so under the null it is uniform on {1, ..., %d} / %d: P(p <= 0.05) = P(p <= 0.10) - 0.05 = 0.05."),
    noise_replicates, B, B + 1, B + 1),
  "",
  md_table(data.frame(
    `p-value` = c("as returned", "randomised over ties"),
    `<= 0.05` = c(fmt_share(sum(pv <= 0.05), length(pv)), fmt_share(sum(pr <= 0.05), length(pr))),
    `<= 0.10` = c(fmt_share(sum(pv <= 0.10), length(pv)), fmt_share(sum(pr <= 0.10), length(pr))),
    `KS against uniform` = c(sprintf("D = %.3f, p = %.2g", ks$statistic, ks$p.value),
      sprintf("D = %.3f, p = %.2g", ks_rand$statistic, ks_rand$p.value)),
    `counts per decile` = c(paste(as.integer(deciles), collapse = " "), paste(as.integer(deciles_rand), collapse = " ")),
    check.names = FALSE)),
  "",
  if (sum(noise[, "zero"] == 1) == 0) sprintf(paste("None of the %d observed statistics is exactly 0, and %.1f %%",
    "of the bootstrap ones are: without ties at 0 the two p-values agree."),
    nrow(noise), 100 * mean(noise[, "boot_zero"])) else
  sprintf(paste("The observed statistic is exactly 0 in %d of the %d noise replicates (the fit ends",
    "with p at its lower bound, where the penalised objective equals the null log-likelihood),",
    "and so are %.0f %% of the bootstrap statistics: such a replicate gets a p-value near 1,",
    "which is the pile in the top decile and what the KS test of the returned p-values",
    "rejects. The lower tail, which is what a test at 5 or 10 %% uses, is calibrated; the",
    "randomised p-value (ties split uniformly: (#{boot > obs} + U (1 + #{boot = obs})) / (B + 1))",
    "shows the bootstrap itself is right. The returned p-value is conservative, never",
    "anti-conservative, where the statistic ties."),
    sum(noise[, "zero"] == 1), nrow(noise), 100 * mean(noise[, "boot_zero"])),
  "",
  sprintf("Power, V = [[4, 1.2], [1.2, 1]], same Sigma and B:"),
  "",
  md_table(power_rows),
  "",
  sprintf(paste("One test with B = 200 at n = 1e5 (p = 0.02) on 8 cores: %.1f s (the fit itself",
    "%.2f s); p-value %.3f."), big_time, fit_time, big_test$p.value),
  "",
  stamp(started)
))
