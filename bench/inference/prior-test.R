# Usage: R_LIBS=build/rlib Rscript bench/inference/prior-test.R [NULL_REPLICATES]
# Calibration of dorvane_prior_test() (the normal prior against the
# mixture, parametric bootstrap): its p-values when the effects do follow
# one bivariate normal (the null: they should be close to uniform), and its
# power where they do not: shared plus single-coordinate effects, and
# heavy-tailed (t, 3 df) effects. n = 2000, B = 49 per test, each test
# serial, the replicates spread over the processes.
script <- sub("^--file=", "", grep("^--file=", commandArgs(), value = TRUE))
source(file.path(dirname(script), "common.R"))
started <- Sys.time()
study_cores <- 6L
args <- commandArgs(trailingOnly = TRUE)
null_replicates <- as.integer(if (length(args)) args[[1]] else 200)
power_replicates <- 50L
n <- 2000L
B <- 49L
sigma <- study_sigma

noise_pairs <- function(n) dorvane_simulate(n, 0, c(0, 0, 0), sigma)[c("w1", "w2")]
truths <- list(
  normal = function(n) dorvane_simulate(n, 0.2, study_vprior, sigma)[c("w1", "w2")],
  three_part = function(n) {
    kind <- sample(0:3, n, TRUE, c(0.8, 0.05, 0.05, 0.1))
    t1 <- ifelse(kind %in% c(1, 3), stats::rnorm(n, 0, 2), 0)
    t2 <- ifelse(kind == 2, stats::rnorm(n, 0, 2), ifelse(kind == 3, 0.9 * t1 + sqrt(1 - 0.81) * stats::rnorm(n, 0, 2), 0))
    e <- noise_pairs(n)
    data.frame(w1 = t1 + e$w1, w2 = t2 + e$w2)
  },
  t3 = function(n) {
    signal <- stats::runif(n) < 0.2
    g <- 3 / stats::rchisq(n, 3)
    z <- dorvane_simulate(n, 1, c(4, 1.2, 1), c(1e-12, 0, 1e-12))
    e <- noise_pairs(n)
    data.frame(w1 = signal * sqrt(g) * z$theta1 + e$w1, w2 = signal * sqrt(g) * z$theta2 + e$w2)
  }
)

test_once <- function(r, truth, seed_base) {
  set.seed(seed_base + r)
  d <- truths[[truth]](n)
  normal <- quiet_fit(d, sigma = sigma)
  mixture <- suppressWarnings(dorvane_fit(d, sigma = sigma))
  t <- dorvane_prior_test(normal, mixture, B = B, seed = seed_base + 1e5 + r)
  c(p_value = t$p.value, statistic = unname(t$statistic))
}
run <- function(truth, replicates, seed_base) {
  do.call(rbind, par_map(seq_len(replicates), test_once, truth = truth, seed_base = seed_base))
}

null <- run("normal", null_replicates, 700000)
power <- list(three_part = run("three_part", power_replicates, 800000), t3 = run("t3", power_replicates, 900000))

pv <- null[, "p_value"]
ks <- suppressWarnings(stats::ks.test(pv, "punif"))
deciles <- table(cut(pv, seq(0, 1, 0.1), include.lowest = TRUE))
rows <- do.call(rbind, lapply(names(power), function(truth) {
  p <- power[[truth]][, "p_value"]
  data.frame(truth = truth, replicates = length(p), `p-value <= 0.05` = fmt_share(sum(p <= 0.05), length(p)),
    `median statistic` = signif(stats::median(power[[truth]][, "statistic"]), 3), check.names = FALSE)
}))

write_section("Calibration of dorvane_prior_test() (prior-test.R)", c(
  sprintf(paste("The normal prior against the mixture, n = %d pairs, Sigma = [[1, .3], [.3, 1.5]], each test with",
    "B = %d bootstrap data sets (both priors refitted to each). Under the null the effects follow one normal",
    "(p = 0.2, V = [[4, 1.2], [1.2, 1]]), %d replicates; the p-value lives on {1, ..., %d} / %d."),
    n, B, null_replicates, B + 1, B + 1),
  "",
  md_table(data.frame(
    `<= 0.05` = fmt_share(sum(pv <= 0.05), length(pv)), `<= 0.10` = fmt_share(sum(pv <= 0.10), length(pv)),
    `KS against uniform` = sprintf("D = %.3f, p = %.2g", ks$statistic, ks$p.value),
    `counts per decile` = paste(as.integer(deciles), collapse = " "), check.names = FALSE)),
  "",
  paste("Power where the effects are not one normal: 20 % signal, of which half shared (correlation 0.9)",
    "and a quarter in each coordinate alone (sd 2); and 20 % multivariate t (3 df) signal with V's shape:"),
  "",
  md_table(rows),
  "",
  stamp(started)
))
