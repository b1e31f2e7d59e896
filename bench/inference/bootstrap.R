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
  c(p_value = t$p.value, statistic = unname(t$statistic), fitted_p = coef(fit)[["p"]])
}
run <- function(replicates, n, p, seed_base) {
  do.call(rbind, par_map(seq_len(replicates), test_once, n = n, p = p, seed_base = seed_base))
}

noise <- run(noise_replicates, 1000, 0, 300000)
power <- list(
  list(n = 1000, p = 0.02, res = run(power_replicates, 1000, 0.02, 400000)),
  list(n = 1000, p = 0.05, res = run(power_replicates, 1000, 0.05, 500000)),
  list(n = 10000, p = 0.02, res = run(50L, 10000, 0.02, 600000))
)

pv <- noise[, "p_value"]
# The p-values live on the grid k / (B + 1), so the KS test against the
# continuous uniform is slightly conservative; ties are expected.
ks <- suppressWarnings(stats::ks.test(pv, "punif"))
deciles <- table(cut(pv, seq(0, 1, 0.1), include.lowest = TRUE))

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
    `p-value <= 0.05` = fmt_share(sum(pv <= 0.05), length(pv)),
    `p-value <= 0.10` = fmt_share(sum(pv <= 0.10), length(pv)),
    `KS against uniform` = sprintf("D = %.3f, p = %.2f", ks$statistic, ks$p.value),
    `counts per decile of the p-value` = paste(as.integer(deciles), collapse = " "),
    check.names = FALSE)),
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
