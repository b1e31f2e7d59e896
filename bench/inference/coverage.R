# Usage: R_LIBS=build/rlib Rscript bench/inference/coverage.R [REPLICATES]
# Coverage of the 95 % intervals of confint(): profile likelihood (the
# default) and Wald on the transformed scale, for each of p, v11, rho, v22,
# over simulated data sets of n = 2000 pairs (p = 0.2,
# V = [[4, 1.2], [1.2, 1]], Sigma = [[1, .3], [.3, 1.5]]), with the
# binomial standard error of each coverage and the time per confint().
script <- sub("^--file=", "", grep("^--file=", commandArgs(), value = TRUE))
source(file.path(dirname(script), "common.R"))
started <- Sys.time()
args <- commandArgs(trailingOnly = TRUE)
replicates <- as.integer(if (length(args)) args[[1]] else 1000)
n <- 2000
truth <- study_truth(0.2)

one <- function(r) {
  d <- dorvane_simulate(n, truth[["p"]], study_vprior, study_sigma, seed = 20000 + r)
  fit <- quiet_fit(d$w1, d$w2, sigma = study_sigma)
  warned <- length(fit$diagnostics) > 0
  # confint() stops with a subscript error when a parameter ends at its
  # bound (it has no row in fit$theta_vcov; reported to the lead), so ask
  # only for the others; the missing one's interval is NA (not computed).
  with_se <- names(truth)[match(rownames(fit$theta_vcov), c("logit(p)", "log(v11)", "atanh(rho)", "log(v22)"))]
  interval <- function(method) {
    w <- character(0)
    full <- matrix(NA_real_, 4, 2, dimnames = list(names(truth), NULL))
    if (!length(with_se)) return(list(ci = full, seconds = NA, warnings = 0, computed = rep(FALSE, 4)))
    t <- system.time(ci <- withCallingHandlers(confint(fit, parm = with_se, method = method),
      warning = function(cond) {
        w <<- c(w, conditionMessage(cond))
        invokeRestart("muffleWarning")
      }))[["elapsed"]]
    full[with_se, ] <- ci
    list(ci = full, seconds = t, warnings = length(w), computed = names(truth) %in% with_se)
  }
  prof <- interval("profile")
  wald <- interval("wald")
  # An end beyond the fit's bound is NA (with a warning): the interval then
  # reaches the parameter's range end on that side.
  reach <- function(ci) {
    na_ends <- rowSums(is.na(ci[names(truth), , drop = FALSE]))
    ci[is.na(ci[, 1]), 1] <- -Inf
    ci[is.na(ci[, 2]), 2] <- Inf
    list(ci = ci[names(truth), , drop = FALSE], na_ends = na_ends)
  }
  computed <- prof$computed
  prof$na_ends <- reach(prof$ci)$na_ends * computed
  prof$ci <- reach(prof$ci)$ci
  wald$na_ends <- reach(wald$ci)$na_ends * computed
  wald$ci <- reach(wald$ci)$ci
  covers <- function(ci) ifelse(computed, ci[, 1] <= truth & truth <= ci[, 2], NA)
  data.frame(replicate = r, parameter = names(truth),
    computed = computed, profile = covers(prof$ci), wald = covers(wald$ci),
    profile_na = prof$na_ends, wald_na = wald$na_ends,
    profile_below = truth < prof$ci[, 1], profile_above = truth > prof$ci[, 2],
    wald_below = truth < wald$ci[, 1], wald_above = truth > wald$ci[, 2],
    profile_seconds = prof$seconds, wald_seconds = wald$seconds,
    profile_warnings = prof$warnings, fit_warned = warned, row.names = NULL)
}
res <- do.call(rbind, par_map(seq_len(replicates), one))

by_parameter <- split(res, factor(res$parameter, levels = names(truth)))
tab <- do.call(rbind, lapply(by_parameter, function(g) {
  m <- sum(g$computed)
  data.frame(
    parameter = g$parameter[1], truth = signif(truth[[g$parameter[1]]], 3),
    `intervals computed` = m,
    `profile coverage (SE)` = fmt_share(sum(g$profile, na.rm = TRUE), m),
    `profile misses below / above` = sprintf("%d / %d", sum(g$profile_below, na.rm = TRUE), sum(g$profile_above, na.rm = TRUE)),
    `profile ends beyond the bound` = sum(g$profile_na),
    `Wald coverage (SE)` = fmt_share(sum(g$wald, na.rm = TRUE), m),
    `Wald misses below / above` = sprintf("%d / %d", sum(g$wald_below, na.rm = TRUE), sum(g$wald_above, na.rm = TRUE)),
    `Wald NA ends` = sum(g$wald_na),
    check.names = FALSE)
}))
per_rep <- res[!duplicated(res$replicate), ]

write_section("Coverage of confint() (coverage.R)", c(
  sprintf(paste("%d replicates of n = %d pairs, p = 0.2, V = [[4, 1.2], [1.2, 1]] (rho = 0.6),",
    "Sigma = [[1, .3], [.3, 1.5]], default nullweight = 10; 95 %% intervals. Coverage with",
    "its binomial standard error; \"misses below\" = truth below the interval. Each",
    "parameter's interval is computed with the others re-estimated (profile) or as",
    "estimate +/- 1.96 SE on the scale of logit p, log v, atanh rho (Wald). A profile end",
    "that lies beyond the fit's bound (NA, with a warning: the profile is still within",
    "1.92 of its maximum at rho = +/-0.999, for instance) counts as reaching the range's",
    "end on that side. Where the fit ends with a parameter at its bound (rho at 0.999),",
    "that parameter has no standard error and no interval (\"intervals computed\" is",
    "lower; confint() currently stops on such a fit instead of giving NA)."), replicates, n),
  "",
  md_table(tab),
  "",
  sprintf(paste("Median time per confint() call (all four parameters): profile %.3f s,",
    "Wald %.4f s (on a loaded machine, %d replicates side by side). Fits that warned: %d;",
    "profile calls that warned: %d."), median(per_rep$profile_seconds, na.rm = TRUE), median(per_rep$wald_seconds, na.rm = TRUE),
    study_cores, sum(per_rep$fit_warned), sum(per_rep$profile_warnings > 0)),
  "",
  stamp(started)
))
