# The sharing summary's list held fixed or drawn again with each replicate
# of the prior: dorvane_sharing() lists the pairs once, under the fitted
# prior, and spreads its draws over replicates of the prior's weights. The
# other way, each replicate would list its own pairs (s-value <= 0.1 under
# that replicate's prior) and the share would be of those. Per data set of
# the study's scenarios: how many pairs a replicate's list differs by from
# the fitted prior's (left out plus added, over the fitted list's size),
# and how often each interval holds the truth among the pairs the summary
# reports (the fitted list's), both from the same 50 replicates and 200
# draws. Beside it, the replicates' spread of the fit's four shares of all
# pairs (p, only 1, only 2, shared) against the spread of the fitted
# shares over the scenario's data sets, which also holds the choice of
# components the replicates keep fixed.
#
#   nice Rscript bench/conditions/sharing-lists.R [data sets per scenario] [cores]
#
# (or `make bench-sharing-lists`) prints its table, which RESULTS.md's
# sharing section quotes.
source("bench/conditions/setup.R")
B <- 50L
per_replicate <- 4L

shares_of <- function(t1, t2) {
  same <- (t1 > 0 & t2 > 0) | (t1 < 0 & t2 < 0)
  c(mean(same), mean(same & abs(t1) <= 2 * abs(t2) & abs(t2) <= 2 * abs(t1)))
}

one_data_set <- function(name, rep) {
  set.seed(1000L * match(name, names(scenarios)) + rep)
  truth <- simulate_truth(scenarios[[name]])
  fit <- suppressWarnings(dorvane_fit(truth$est, cor = 0))
  listed <- function(f) {
    tab <- predict(f)
    which(tab$svalue1 <= 0.1 | tab$svalue2 <= 0.1)
  }
  disc <- listed(fit)
  truth_share <- shares_of(truth$theta1[disc], truth$theta2[disc])
  set.seed(rep)
  replicates <- dorvane:::prior_family("mixture")$prior_replicates(fit, B)
  turnover <- double(B)
  fixed <- relisted <- NULL
  for (b in seq_len(B)) {
    rows <- listed(replicates[[b]])
    turnover[b] <- (length(setdiff(disc, rows)) + length(setdiff(rows, disc))) / max(length(disc), 1)
    draws <- dorvane_sample(replicates[[b]], ndraws = per_replicate)
    for (k in seq_len(per_replicate)) {
      fixed <- cbind(fixed, shares_of(draws$theta1[disc, k], draws$theta2[disc, k]))
      relisted <- cbind(relisted, shares_of(draws$theta1[rows, k], draws$theta2[rows, k]))
    }
  }
  covers <- function(x) {
    vapply(1:2, function(i) {
      q <- stats::quantile(x[i, ], c(0.025, 0.975), names = FALSE)
      q[1] <= truth_share[i] && truth_share[i] <= q[2]
    }, TRUE)
  }
  spread <- apply(sapply(replicates, function(f) f$coefficients), 1, stats::sd)
  data.frame(scenario = name, rep = rep, listed = length(disc), turnover = mean(turnover),
    fitted = t(unname(fit$coefficients)), replicates = t(unname(spread)),
    share = c("same sign", "same sign, within 2x"), covered_fixed = covers(fixed),
    covered_relisted = covers(relisted), sd_fixed = apply(fixed, 1, stats::sd),
    sd_relisted = apply(relisted, 1, stats::sd))
}

jobs <- expand.grid(rep = seq_len(reps), name = setdiff(names(scenarios), "no_effect2"), stringsAsFactors = FALSE)
out <- parallel::mclapply(seq_len(nrow(jobs)), function(i) one_data_set(jobs$name[i], jobs$rep[i]),
  mc.cores = cores, mc.preschedule = FALSE)
bad <- vapply(out, inherits, TRUE, "try-error")
if (any(bad)) stop("data sets failed: ", out[[which(bad)[1]]])
res <- do.call(rbind, out)
summary_rows <- do.call(rbind, lapply(split(res, list(res$scenario, res$share), drop = TRUE), function(g) {
  data.frame(scenario = g$scenario[1], share = g$share[1], `data sets` = nrow(g),
    `list turnover` = sprintf("%.3f", mean(g$turnover)),
    `sd, list fixed` = sprintf("%.4f", mean(g$sd_fixed)), `sd, re-listed` = sprintf("%.4f", mean(g$sd_relisted)),
    `covered, list fixed` = sprintf("%.2f", mean(g$covered_fixed)),
    `covered, re-listed` = sprintf("%.2f", mean(g$covered_relisted)), check.names = FALSE)
}))
summary_rows <- summary_rows[order(match(summary_rows$scenario, names(scenarios)), summary_rows$share), ]
print(summary_rows, row.names = FALSE)
kinds <- c("p", "only 1", "only 2", "shared")
spread_rows <- do.call(rbind, lapply(split(res[res$share == "same sign", ], res$scenario[res$share == "same sign"]),
  function(g) {
    data.frame(scenario = g$scenario[1], share = kinds,
      `sd over the data sets` = sprintf("%.4f", apply(g[paste0("fitted.", 1:4)], 2, stats::sd)),
      `sd over the replicates (mean)` = sprintf("%.4f", colMeans(g[paste0("replicates.", 1:4)])), check.names = FALSE)
  }))
print(spread_rows[order(match(spread_rows$scenario, names(scenarios))), ], row.names = FALSE)
