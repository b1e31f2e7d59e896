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

source("bench/conditions/setup.R")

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
      # An effect in one coordinate only, with an effect in the other below
      # a tenth of it counted as none: the share below which the prior takes
      # a shape at its single-coordinate limit (mixture-grid.R), because
      # data of the usual precision cannot tell it from one.
      ratio <- dorvane:::mixture_resolvable_ratio
      resolvable <- switch(by, only1 = t1[r] != 0 & abs(t2[r]) < ratio * abs(t1[r]),
        only2 = t2[r] != 0 & abs(t1[r]) < ratio * abs(t2[r]), differ = NA)
      rows[[length(rows) + 1L]] <- data.frame(scenario = name, rep = rep, what = by, target = fdr,
        listed = length(r), fdp = if (length(r)) mean(!right) else 0,
        power = if (sum(true_set)) sum(right) / sum(true_set) else NA_real_,
        fdp_tiny = if (length(r)) mean(!roughly) else 0,
        fdp_ratio = if (by == "differ") NA_real_ else if (length(r)) mean(!resolvable) else 0)
    }
  }
  for (level in c(0.9, 0.95)) {
    tab <- predict(fit, interval = "credible", level = level)
    cover <- c(mean(t1 >= tab$lower1 & t1 <= tab$upper1), mean(t2 >= tab$lower2 & t2 <= tab$upper2))
    rows[[length(rows) + 1L]] <- data.frame(scenario = name, rep = rep, what = "coverage", target = level,
      listed = NA, fdp = NA, power = mean(cover), fdp_tiny = NA, fdp_ratio = NA)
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
      power = NA, fdp_tiny = NA, fdp_ratio = NA)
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
    `fdp, tiny = 0` = mean_se(g$fdp_tiny),
    `fdp, other < 0.1 x` = if (anyNA(g$fdp_ratio)) "" else mean_se(g$fdp_ratio), check.names = FALSE)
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
  paste("Where the lists miss their rate: `wrong_se` breaks them by design (noise 15 % above the standard errors",
    "makes differences and one-coordinate effects out of noise). In `heavy` the `only2` list's false discoveries",
    "are shared effects whose t-distributed parts put a large effect in coordinate 2 beside a small one in",
    "coordinate 1 (in a look at 9 data sets at 5 %: a median |theta1| of 0.45, 0.6 of its standard error and",
    "4 % of |theta2|; four in five below a tenth of it). The prior takes a shape whose sd in one coordinate is",
    "below a tenth of the other's as an effect in the other coordinate only (the singular limit of",
    "`mixture-grid.R`), and counted the same way (`fdp, other < 0.1 x`: an effect in the other coordinate below",
    "a tenth of this one's counted as none) the list is within its rate. Shared shapes with unequal sds added",
    "to the grid lower the miss only part of the way, cost power or move the miss to `only1`",
    "([SHAPES.md](SHAPES.md)), so the grid is unchanged. `differ` is a little above its rate in `heavy`; its",
    "false discoveries are mostly exactly equal effects and null pairs whose difference the noise made",
    "(about 2.2 standard errors of the difference), and extra shapes of sd ratio 1/2 bring it within its",
    "rate only together with `only1` out of it (SHAPES.md)."),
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
