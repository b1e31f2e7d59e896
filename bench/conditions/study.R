# The questions of two conditions, calibrated: the lists of effects in one
# coordinate only (by = "only1", "only2") and of effects that differ
# (by = "differ"), the coverage of the credible intervals, and the
# sharing summary, on data drawn from truths the default prior does not
# assume (heavy-tailed effects, per-pair standard errors, exactly equal
# effects, a coordinate with no effect, standard errors that are wrong).
#
#   nice Rscript bench/conditions/study.R [data sets per scenario] [cores] [nulls]
#
# fits each data set with each null named in `nulls` (comma-separated
# choices of dorvane_fit()'s `null`; default "theoretical,checked", so
# "theoretical" alone runs the default in half the time), each method on
# the same data from the same random state, and (or `make bench-conditions`)
# writes bench/results/conditions/RESULTS.md and
# bench/results/conditions/results.csv. Against the package installed in
# build/rlib (`make r-install`; DORVANE_LIB names another library); at
# most 3 cores.

source("bench/conditions/setup.R")
nulls <- strsplit(if (length(args) >= 3) args[3] else "theoretical,checked", ",", fixed = TRUE)[[1]]

one_data_set <- function(name, rep) {
  sc <- scenarios[[name]]
  set.seed(1000L * match(name, names(scenarios)) + rep)
  truth <- simulate_truth(sc)
  state <- .Random.seed
  rows <- list()
  used <- list()
  for (null in nulls) {
    assign(".Random.seed", state, envir = globalenv())
    fit <- suppressWarnings(dorvane_fit(truth$est, cor = 0, null = null))
    rows[[null]] <- cbind(method_rows(fit, name, rep, truth), method = null)
    # What the fit took as null: the widths of the standard errors and the
    # noise correlation it used, and the factors it estimated.
    used[[null]] <- data.frame(scenario = name, rep = rep, method = null,
      width1 = fit$null_widths[1], width2 = fit$null_widths[2], cor = fit$cor,
      factor1 = fit$null_factors$factors[1], factor2 = fit$null_factors$factors[2])
  }
  list(rows = do.call(rbind, rows), used = do.call(rbind, used))
}

# The rows of one fit to one data set: each list at each target, the
# intervals' coverage, the sharing summary.
method_rows <- function(fit, name, rep, truth) {
  t1 <- truth$theta1
  t2 <- truth$theta2
  rows <- list()
  for (fdr in c(0.05, 0.1)) {
    for (by in c("only1", "only2", "differ")) {
      scored <- scored_list(fit, fdr, by, t1, t2)
      found <- scored$found
      r <- scored$r
      true_set <- scored$true_set
      right <- scored$right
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
  # Given the fitted prior (sharing_given_*) and with its estimation
  # error (sharing_*, the default), from the same seed and draws.
  truth_share <- c(mean(same[disc]), mean(close[disc]))
  for (uncertainty in c(FALSE, TRUE)) {
    sh <- dorvane_sharing(fit, 0.1, ndraws = 200, seed = rep, prior_uncertainty = uncertainty)
    for (i in 1:2) {
      rows[[length(rows) + 1L]] <- data.frame(scenario = name, rep = rep,
        what = paste0(if (uncertainty) "sharing_" else "sharing_given_", i), target = truth_share[i],
        listed = sh$share[i], fdp = sh$lower[i] <= truth_share[i] & truth_share[i] <= sh$upper[i],
        power = sh$sd[i], fdp_tiny = NA, fdp_ratio = NA)
    }
  }
  do.call(rbind, rows)
}

# With CONDITIONS_REPORT_ONLY set, RESULTS.md is written again from the
# results files of the last run, without fitting anything.
if (nzchar(Sys.getenv("CONDITIONS_REPORT_ONLY"))) {
  res <- utils::read.csv(file.path(out_dir, "results.csv"), stringsAsFactors = FALSE)
  used <- utils::read.csv(file.path(out_dir, "nulls.csv"), stringsAsFactors = FALSE)
  run <- utils::read.csv(file.path(out_dir, "run.csv"), stringsAsFactors = FALSE)
  reps <- run$reps
  cores <- run$cores
  minutes <- run$minutes
  nulls <- strsplit(run$nulls, ",", fixed = TRUE)[[1]]
} else {
  jobs <- expand.grid(rep = seq_len(reps), name = names(scenarios), stringsAsFactors = FALSE)
  started <- Sys.time()
  out <- parallel::mclapply(seq_len(nrow(jobs)), function(i) one_data_set(jobs$name[i], jobs$rep[i]),
    mc.cores = cores, mc.preschedule = FALSE)
  bad <- vapply(out, inherits, TRUE, "try-error")
  if (any(bad)) stop("data sets failed: ", paste(which(bad), collapse = ", "), "\n", out[[which(bad)[1]]])
  res <- do.call(rbind, lapply(out, `[[`, "rows"))
  rownames(res) <- NULL
  used <- do.call(rbind, lapply(out, `[[`, "used"))
  minutes <- as.numeric(difftime(Sys.time(), started, units = "mins"))
  utils::write.csv(res, file.path(out_dir, "results.csv"), row.names = FALSE)
  utils::write.csv(used, file.path(out_dir, "nulls.csv"), row.names = FALSE)
  utils::write.csv(data.frame(reps = reps, cores = cores, minutes = minutes, nulls = paste(nulls, collapse = ",")),
    file.path(out_dir, "run.csv"), row.names = FALSE)
}

mean_se <- function(x) sprintf("%.4f ± %.4f", mean(x), stats::sd(x) / sqrt(length(x)))
lists <- res[res$what %in% c("only1", "only2", "differ"), ]
list_rows <- do.call(rbind, lapply(split(lists, list(lists$scenario, lists$method, lists$what, lists$target), drop = TRUE), function(g) {
  data.frame(scenario = g$scenario[1], method = g$method[1], list = g$what[1], target = g$target[1], fdp = mean_se(g$fdp),
    within = if (isTRUE(mean(g$fdp) <= g$target[1] + 2 * stats::sd(g$fdp) / sqrt(nrow(g)))) "yes" else "NO",
    power = sprintf("%.3f", mean(g$power)), listed = sprintf("%.0f", mean(g$listed)),
    `fdp, tiny = 0` = mean_se(g$fdp_tiny),
    `fdp, other < 0.1 x` = if (anyNA(g$fdp_ratio)) "" else mean_se(g$fdp_ratio), check.names = FALSE)
}))
list_rows <- list_rows[order(match(list_rows$scenario, names(scenarios)), list_rows$list, list_rows$target,
  match(list_rows$method, nulls)), ]
cov <- res[res$what == "coverage", ]
cov_rows <- do.call(rbind, lapply(split(cov, list(cov$scenario, cov$method, cov$target), drop = TRUE), function(g) {
  data.frame(scenario = g$scenario[1], method = g$method[1], level = g$target[1], coverage = mean_se(g$power))
}))
cov_rows <- cov_rows[order(match(cov_rows$scenario, names(scenarios)), cov_rows$level, match(cov_rows$method, nulls)), ]
shr <- res[grepl("^sharing_[12]$", res$what), ]
given <- res[grepl("^sharing_given_", res$what), ]
shr_rows <- do.call(rbind, lapply(split(shr, list(shr$scenario, shr$method, shr$what), drop = TRUE), function(g) {
  h <- given[given$scenario == g$scenario[1] & given$method == g$method[1] &
    given$what == sub("sharing_", "sharing_given_", g$what[1]), ]
  data.frame(scenario = g$scenario[1], method = g$method[1], share = c(sharing_1 = "same sign", sharing_2 = "same sign, within 2x")[[g$what[1]]],
    truth = sprintf("%.4f", mean(g$target)), estimate = sprintf("%.4f", mean(g$listed)),
    `sd, given the prior` = sprintf("%.4f", mean(h$power)), sd = sprintf("%.4f", mean(g$power)),
    `covered, given the prior` = sprintf("%.2f", mean(h$fdp)), covered = sprintf("%.2f", mean(g$fdp)),
    check.names = FALSE)
}))
shr_rows <- shr_rows[order(match(shr_rows$scenario, names(scenarios)), shr_rows$share, match(shr_rows$method, nulls)), ]
# What each null beside the first did to each scenario's data sets: in how
# many it used a width other than 1 or another noise correlation, and in
# how many any of the rows above came out otherwise than the first null's.
base <- nulls[1]
null_rows <- do.call(rbind, lapply(setdiff(nulls, base), function(m) {
  do.call(rbind, lapply(names(scenarios), function(name) {
    u <- used[used$scenario == name & used$method == m, ]
    u0 <- used[used$scenario == name & used$method == base, ]
    u0 <- u0[match(u$rep, u0$rep), ]
    differs <- vapply(u$rep, function(r) {
      pick <- function(k) {
        d <- res[res$scenario == name & res$method == k & res$rep == r, setdiff(names(res), "method")]
        rownames(d) <- NULL
        d
      }
      !identical(pick(m), pick(base))
    }, TRUE)
    width_used <- function(w) if (any(w != 1)) sprintf("%d (%.3f)", sum(w != 1), mean(w[w != 1])) else "0"
    data.frame(scenario = name, method = m, `data sets` = nrow(u),
      `width 1 used (mean)` = width_used(u$width1), `width 2 used (mean)` = width_used(u$width2),
      `correlation changed` = sum(u$cor != u0$cor),
      `factor 1, 2 (mean)` = sprintf("%.3f, %.3f", mean(u$factor1), mean(u$factor2)),
      `rows changed` = sum(differs), check.names = FALSE)
  }))
}))
checked_paragraph <- paste("What the checked null does here: on the four scenarios whose standard errors are right its",
  "factors stay near 1 (means 0.996-1.017), none clearly above, so in none of their 200 data sets does it use a",
  "width or replace the noise correlation given as 0, and every one of their rows is the default's, bit for bit.",
  "In `wrong_se` it widens both coordinates in all 50 data sets, by 1.176 and 1.169 on average for a true 1.15",
  "(a little wide: effects near zero widen the null's bulk as well). That takes `differ` from 0.26 / 0.39 at",
  "5 % / 10 % to 0.076 / 0.140, near `heavy`'s 0.065 / 0.122, and puts the sharing summary back on its truth",
  "(its intervals cover about as often as in `heavy`, 0.62 / 0.80 of data sets against 0.58 / 0.70, and 0.00 / 0.14",
  "under the default);",
  "`only1` holds its rate under both. `only2` it does not repair (0.34 at both targets against 0.31): its false",
  "discoveries are the shared effects with a tiny coordinate-1 part that break `heavy`'s `only2` list, which no",
  "width of the null changes. A fit given the true standard errors does no better (a side check on 20 of these",
  "data sets: `only2` 0.31 / 0.33, `differ` 0.082 / 0.148), so what `wrong_se` misses with the checked null is",
  "the prior's misfit to these heavy-tailed effects, not the standard errors.")
# The sharing section's figures: coverage and mean sd of a row kind
# (sharing_given_1, sharing_2, ...) in a scenario under a null.
sharing_mean <- function(what, scenario, method = base, column = "fdp") {
  mean(res[[column]][res$what == what & res$scenario == scenario & res$method == method])
}
sharing_pair <- function(prefix, scenario, method = base) {
  sprintf("%.2f / %.2f", sharing_mean(paste0(prefix, 1), scenario, method),
    sharing_mean(paste0(prefix, 2), scenario, method))
}
signal_scenarios <- c("mixed", "heavy", "mostly_equal")
sd_ratio <- unlist(lapply(signal_scenarios, function(sc) {
  vapply(1:2, function(i) sharing_mean(paste0("sharing_", i), sc, column = "power") /
    sharing_mean(paste0("sharing_given_", i), sc, column = "power"), 1)
}))
sharing_paragraph <- paste(
  "The truth is the share among the same pairs; `covered` the share of data sets whose 95 % interval holds it,",
  "`sd` the mean of the posterior sds. `given the prior` is `dorvane_sharing(prior_uncertainty = FALSE)`: the",
  "shares' posterior spread under the fitted prior, which leaves out the prior's estimation error. The default",
  "spreads the same 200 draws over 50 replicates of the prior whose weights are a Bayesian bootstrap of the pairs",
  sprintf("they were fitted on (the kept components fixed). That raises the sd by %.0f-%.0f %%", 100 * min(sd_ratio) - 100,
    100 * max(sd_ratio) - 100),
  sprintf("in the scenarios with signal, and the coverage (same sign / within 2x, `%s`) in", base),
  paste0("`", signal_scenarios, "` from ", vapply(signal_scenarios, sharing_pair, "", prefix = "sharing_given_"),
    " to ", vapply(signal_scenarios, sharing_pair, "", prefix = "sharing_"), collapse = ", "),
  if ("checked" %in% nulls) paste("and in `wrong_se` under the checked null from",
    sharing_pair("sharing_given_", "wrong_se", "checked"), "to", sharing_pair("sharing_", "wrong_se", "checked")),
  sprintf(paste("(under the theoretical null `wrong_se`'s noise, 15 %% wider than its standard errors say, makes the",
    "listed pairs look shared, %.2f for a truth of %.2f, and its intervals cover in %s of the data sets)."),
    sharing_mean("sharing_1", "wrong_se", column = "listed"), sharing_mean("sharing_1", "wrong_se", column = "target"),
    sharing_pair("sharing_", "wrong_se")))
sharing_left_out <- paste(
  "The pairs are listed once, under the fitted prior, and every replicate's draws are of these pairs: the shares",
  "are those of the pairs the summary reports. Listed again under each replicate's prior the list changes by",
  "0.5-0.9 % of its pairs (2.9 % in `wrong_se`), the sd by -2 to +9 % and the coverage by at most one data set",
  "in 20 (`bench/conditions/sharing-lists.R`, 20 data sets per scenario), at the price of a posterior table of",
  "all the pairs per replicate, so the list is held fixed.",
  "What the interval still leaves out, so that it covers less than its level: the choice of the components and",
  "the grid, which the replicates hold fixed, and the prior's misfit to effects of another form. In the same",
  "side check the replicates' sd of the fit's shares of all pairs is a tenth to nearly all of those shares' sd",
  "over the data sets, a third to a half for most (p in `mixed` 0.0069 against 0.0196, its shared share 0.0063",
  "against 0.0214; the only-2 share in `mostly_equal`, whose truth is 0 and which some fits keep and others",
  "not, 0.0005 against 0.0057). Over the data sets the same-sign estimate's error has an sd of 0.011 in",
  "`mixed`, 0.010 in `mostly_equal` and 0.028 in `heavy`, against mean interval sds of 0.009, 0.006 and 0.012."
)
# The cost, if bench/conditions/sharing-cost.R has written it.
cost_file <- file.path(out_dir, "sharing-cost.csv")
sharing_cost <- if (file.exists(cost_file)) {
  cost <- utils::read.csv(cost_file, stringsAsFactors = FALSE)
  at <- function(n, v) cost$seconds[cost$pairs == n & cost$variant == v]
  paste0("What it costs (`bench/conditions/sharing-cost.R`, `dorvane_sharing()` at its defaults, medians of ",
    "separate processes on one core, the older version beside this one): ",
    paste(vapply(unique(cost$pairs), function(n) {
      sprintf("at %s pairs (%d listed) %.2f s given the prior, %.2f s in the older version, %.2f s with the prior's error (%.1f x)",
        format(n, big.mark = ",", scientific = FALSE), cost$listed[cost$pairs == n][1],
        at(n, "given the prior"), at(n, "older version"), at(n, "with the prior's error"),
        at(n, "with the prior's error") / at(n, "older version"))
    }, ""), collapse = "; "), ". The bootstrap is 50 solves on at most 50,000 pairs (the weights' own subsample), ",
    "so its share of the cost falls as the pairs grow; the draws of the listed pairs are the same in number.")
}
md_table <- function(d) {
  c(paste0("| ", paste(names(d), collapse = " | "), " |"), paste0("|", strrep("---|", ncol(d))),
    apply(d, 1, function(r) paste0("| ", paste(trimws(r), collapse = " | "), " |")))
}
lines <- c(
  "# The questions of two conditions: calibration",
  "",
  sprintf("Written by `bench/conditions/study.R` (%d data sets per scenario, n = %d pairs each, the default prior, per-pair standard errors, fixed seeds; %.1f minutes on %d cores). Run it with `make bench-conditions` or `nice Rscript bench/conditions/study.R REPS CORES NULLS` after `make r-install`.", reps, n, minutes, cores),
  "",
  sprintf(paste("Each data set is fitted under each null of `dorvane_fit(null = )` named in NULLS (here %s), from the same",
    "data and random state; `method` in the tables below names it. `theoretical` is the default."),
    paste0("`", nulls, "`", collapse = " and ")),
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
  paste("Where the lists miss their rate: `wrong_se` breaks them by design under the default's theoretical null",
    "(noise 15 % above the standard errors makes differences and one-coordinate effects out of noise; what the",
    "checked null makes of it is at the end). In `heavy` the `only2` list's false discoveries",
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
  sharing_paragraph,
  "",
  md_table(shr_rows),
  "",
  sharing_left_out,
  if (!is.null(sharing_cost)) c("", sharing_cost),
  if (length(nulls) > 1) c(
    "",
    "## What the other null changed",
    "",
    sprintf(paste("Per scenario, the data sets in which `%s` used a width other than 1 (their number, and the mean width",
      "used there), a noise correlation other than the `%s` fit's, the mean factors it estimated, and the data sets",
      "any of whose rows above differ from the `%s` fit's."), paste(setdiff(nulls, base), collapse = "`, `"), base, base),
    "",
    md_table(null_rows),
    "",
    checked_paragraph
  )
)
writeLines(lines, file.path(out_dir, "RESULTS.md"))
cat(lines, sep = "\n")
