# The questions of two conditions, calibrated: the lists of effects in one
# coordinate only (by = "only1", "only2") and of effects that differ
# (by = "differ"), the coverage of the credible intervals, and the
# sharing summary, on data drawn from truths the default prior does not
# assume (heavy-tailed effects, per-pair standard errors, exactly equal
# effects, a coordinate with no effect, standard errors that are wrong).
#
#   nice Rscript bench/conditions/study.R [data sets per scenario] [cores]
#
# (or `make bench-conditions`) writes bench/results/conditions/RESULTS.md and
# bench/results/conditions/results.csv. Against the package installed in
# build/rlib (`make r-install`; DORVANE_LIB names another library); at
# most 3 cores.

args <- commandArgs(TRUE)
reps <- if (length(args) >= 1) as.integer(args[1]) else 20L
cores <- min(3L, if (length(args) >= 2) as.integer(args[2]) else 3L)
n <- 20000L
out_dir <- "bench/results/conditions"
library(dorvane, lib.loc = Sys.getenv("DORVANE_LIB", "build/rlib"))

# Effects per kind of pair: null, only 1, only 2, shared (correlated,
# unequal), equal (exactly theta1 = theta2). `draw(m)` gives m effect
# sizes in the estimates' units.
scenarios <- list(
  mixed = list(shares = c(null = 0.7, only1 = 0.08, only2 = 0.07, shared = 0.08, equal = 0.07),
    draw = function(m) rnorm(m, 0, 3), se = function(m) runif(m, 0.5, 1.5), se_error = 1),
  heavy = list(shares = c(null = 0.7, only1 = 0.08, only2 = 0.07, shared = 0.08, equal = 0.07),
    draw = function(m) 1.5 * rt(m, 3), se = function(m) rgamma(m, 4, 4), se_error = 1),
  mostly_equal = list(shares = c(null = 0.75, only1 = 0.05, only2 = 0, shared = 0.03, equal = 0.17),
    draw = function(m) rnorm(m, 0, 3), se = function(m) runif(m, 0.5, 1.5), se_error = 1),
  no_effect2 = list(shares = c(null = 0.8, only1 = 0.2, only2 = 0, shared = 0, equal = 0),
    draw = function(m) 1.5 * rt(m, 3), se = function(m) runif(m, 0.5, 1.5), se_error = 1),
  wrong_se = list(shares = c(null = 0.7, only1 = 0.08, only2 = 0.07, shared = 0.08, equal = 0.07),
    draw = function(m) 1.5 * rt(m, 3), se = function(m) runif(m, 0.5, 1.5), se_error = 1.15)
)

simulate_truth <- function(sc) {
  kind <- sample(names(sc$shares), n, TRUE, sc$shares)
  a <- sc$draw(n)
  b <- sc$draw(n)
  # Shared effects: correlated 0.5, of unequal sizes.
  theta1 <- ifelse(kind %in% c("only1", "shared", "equal"), a, 0)
  theta2 <- ifelse(kind == "only2", b, ifelse(kind == "shared", 0.5 * a + sqrt(0.75) * b,
    ifelse(kind == "equal", a, 0)))
  se1 <- sc$se(n)
  se2 <- sc$se(n)
  # The reported standard errors are the true ones divided by se_error.
  est <- data.frame(b1 = theta1 + rnorm(n) * se1 * sc$se_error, b2 = theta2 + rnorm(n) * se2 * sc$se_error,
    se1 = se1, se2 = se2)
  list(est = est, theta1 = theta1, theta2 = theta2)
}

one_data_set <- function(name, rep) {
  sc <- scenarios[[name]]
  set.seed(1000L * match(name, names(scenarios)) + rep)
  truth <- simulate_truth(sc)
  t1 <- truth$theta1
  t2 <- truth$theta2
  fit <- suppressWarnings(dorvane_fit(truth$est, cor = 0))
  rows <- list()
  for (fdr in c(0.05, 0.1)) {
    for (by in c("only1", "only2", "differ")) {
      found <- dorvane_discoveries(fit, fdr, by = by)
      r <- as.integer(rownames(found))
      true_set <- switch(by, only1 = t1 != 0 & t2 == 0, only2 = t2 != 0 & t1 == 0, differ = t1 != t2)
      right <- switch(by, only1 = true_set[r], only2 = true_set[r],
        differ = sign(t1[r] - t2[r]) == sign(found$mean_diff))
      # The same with effects (or differences) below a tenth of the
      # typical standard error counted as zero.
      tiny <- 0.1
      roughly <- switch(by, only1 = abs(t1[r]) >= tiny & abs(t2[r]) < tiny,
        only2 = abs(t2[r]) >= tiny & abs(t1[r]) < tiny,
        differ = abs(t1[r] - t2[r]) >= tiny & sign(t1[r] - t2[r]) == sign(found$mean_diff))
      rows[[length(rows) + 1L]] <- data.frame(scenario = name, rep = rep, what = by, target = fdr,
        listed = length(r), fdp = if (length(r)) mean(!right) else 0,
        power = if (sum(true_set)) sum(right) / sum(true_set) else NA_real_,
        fdp_tiny = if (length(r)) mean(!roughly) else 0)
    }
  }
  for (level in c(0.9, 0.95)) {
    tab <- predict(fit, interval = "credible", level = level)
    cover <- c(mean(t1 >= tab$lower1 & t1 <= tab$upper1), mean(t2 >= tab$lower2 & t2 <= tab$upper2))
    rows[[length(rows) + 1L]] <- data.frame(scenario = name, rep = rep, what = "coverage", target = level,
      listed = NA, fdp = NA, power = mean(cover), fdp_tiny = NA)
  }
  # The sharing summary against the truth of the pairs it is about.
  tab <- predict(fit)
  disc <- which(tab$svalue1 <= 0.1 | tab$svalue2 <= 0.1)
  same <- (t1 > 0 & t2 > 0) | (t1 < 0 & t2 < 0)
  close <- same & abs(t1) <= 2 * abs(t2) & abs(t2) <= 2 * abs(t1)
  sh <- dorvane_sharing(fit, 0.1, ndraws = 200, seed = rep)
  truth_share <- c(mean(same[disc]), mean(close[disc]))
  for (i in 1:2) {
    rows[[length(rows) + 1L]] <- data.frame(scenario = name, rep = rep, what = paste0("sharing_", i),
      target = truth_share[i], listed = sh$share[i], fdp = sh$lower[i] <= truth_share[i] & truth_share[i] <= sh$upper[i],
      power = NA, fdp_tiny = NA)
  }
  do.call(rbind, rows)
}

jobs <- expand.grid(rep = seq_len(reps), name = names(scenarios), stringsAsFactors = FALSE)
started <- Sys.time()
out <- parallel::mclapply(seq_len(nrow(jobs)), function(i) one_data_set(jobs$name[i], jobs$rep[i]),
  mc.cores = cores, mc.preschedule = FALSE)
bad <- vapply(out, inherits, TRUE, "try-error")
if (any(bad)) stop("data sets failed: ", paste(which(bad), collapse = ", "), "\n", out[[which(bad)[1]]])
res <- do.call(rbind, out)
utils::write.csv(res, file.path(out_dir, "results.csv"), row.names = FALSE)
minutes <- as.numeric(difftime(Sys.time(), started, units = "mins"))

mean_se <- function(x) sprintf("%.4f ± %.4f", mean(x), stats::sd(x) / sqrt(length(x)))
lists <- res[res$what %in% c("only1", "only2", "differ"), ]
list_rows <- do.call(rbind, lapply(split(lists, list(lists$scenario, lists$what, lists$target), drop = TRUE), function(g) {
  data.frame(scenario = g$scenario[1], list = g$what[1], target = g$target[1], fdp = mean_se(g$fdp),
    within = if (isTRUE(mean(g$fdp) <= g$target[1] + 2 * stats::sd(g$fdp) / sqrt(nrow(g)))) "yes" else "NO",
    power = sprintf("%.3f", mean(g$power)), listed = sprintf("%.0f", mean(g$listed)),
    `fdp, tiny = 0` = mean_se(g$fdp_tiny), check.names = FALSE)
}))
list_rows <- list_rows[order(match(list_rows$scenario, names(scenarios)), list_rows$list, list_rows$target), ]
cov <- res[res$what == "coverage", ]
cov_rows <- do.call(rbind, lapply(split(cov, list(cov$scenario, cov$target), drop = TRUE), function(g) {
  data.frame(scenario = g$scenario[1], level = g$target[1], coverage = mean_se(g$power))
}))
cov_rows <- cov_rows[order(match(cov_rows$scenario, names(scenarios)), cov_rows$level), ]
shr <- res[grepl("^sharing", res$what), ]
shr_rows <- do.call(rbind, lapply(split(shr, list(shr$scenario, shr$what), drop = TRUE), function(g) {
  data.frame(scenario = g$scenario[1], share = c(sharing_1 = "same sign", sharing_2 = "same sign, within 2x")[[g$what[1]]],
    truth = sprintf("%.4f", mean(g$target)), estimate = sprintf("%.4f", mean(g$listed)),
    covered = sprintf("%.2f", mean(g$fdp)))
}))
shr_rows <- shr_rows[order(match(shr_rows$scenario, names(scenarios)), shr_rows$share), ]
md_table <- function(d) {
  c(paste0("| ", paste(names(d), collapse = " | "), " |"), paste0("|", strrep("---|", ncol(d))),
    apply(d, 1, function(r) paste0("| ", paste(trimws(r), collapse = " | "), " |")))
}
lines <- c(
  "# The questions of two conditions: calibration",
  "",
  sprintf("Written by `bench/conditions/study.R` (%d data sets per scenario, n = %d pairs each, the default prior, per-pair standard errors, fixed seeds; %.1f minutes on %d cores). Run it with `make bench-conditions` or `nice Rscript bench/conditions/study.R REPS CORES` after `make r-install`.", reps, n, minutes, cores),
  "",
  "Scenarios (effects in the estimates' units; kinds: null, only 1, only 2, shared with correlation 0.5 and unequal sizes, exactly equal):",
  "",
  "- `mixed`: 70 % null, 8 / 7 % one coordinate only, 8 % shared, 7 % exactly equal; effects N(0, 3²); standard errors uniform on (0.5, 1.5) per pair and coordinate.",
  "- `heavy`: the same kinds, effects 1.5 t with 3 df; standard errors Gamma(4, 4) per pair.",
  "- `mostly_equal`: 75 % null, 5 % only coordinate 1, none only coordinate 2, 3 % shared, 17 % exactly equal; effects N(0, 3²).",
  "- `no_effect2`: coordinate 2 has no effect at all: 80 % null, 20 % only coordinate 1, effects 1.5 t with 3 df.",
  "- `wrong_se`: as `heavy` with uniform standard errors, but the noise is 1.15 times the standard errors given.",
  "",
  "## Lists: mean false discovery proportion ± its standard error, and power",
  "",
  "A discovery of `only1` is false where coordinate 1's effect is zero or coordinate 2's is not; of `differ` where the two effects are equal or the difference has the other sign than `mean_diff`. Power: correct discoveries over the pairs of the true kind. `within`: mean FDP ≤ target + 2 SE. `fdp, tiny = 0` counts effects (and differences) below 0.1, a tenth of the typical standard error, as zero: heavy-tailed shared effects hold many such tiny effects, which no data of this precision tell from zero, and a list of effects in one coordinate only counts them as false.",
  "",
  md_table(list_rows),
  "",
  "Where the lists miss their rate: `wrong_se` breaks them by design (noise 15 % above the standard errors makes differences and one-coordinate effects out of noise); in `heavy`, shared effects with a t-distributed coordinate 1 are often small there (|theta1| well below the noise) while coordinate 2 is large, and the default prior's shared shapes have equal sds in both coordinates, so it explains such pairs as effects in coordinate 2 only (the `only2` list's false discoveries are such pairs, not tiny effects: counting tiny ones as zero hardly changes it); `differ` is a little above its rate there for the same reason.",
  "",
  "## Credible intervals: coverage of the true effect (both coordinates, all pairs)",
  "",
  md_table(cov_rows),
  "",
  "## Sharing among the pairs discovered in either coordinate (s-value ≤ 0.1)",
  "",
  "The truth is the share among the same pairs; `covered` the share of data sets whose 95 % interval holds it. The interval is the share's posterior spread given the fitted prior: it leaves out the prior's own estimation error and its misfit, which are of the same size here (a standard deviation of about 0.01), so it covers less than its level.",
  "",
  md_table(shr_rows)
)
writeLines(lines, file.path(out_dir, "RESULTS.md"))
cat(lines, sep = "\n")
