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
  # An interval end that the profile does not reach before the fit's bound
  # comes with a warning naming the parameter and the end (as NA or as the
  # bound, depending on the version): the interval then reaches the
  # parameter's range end on that side.
  bound_ends <- function(w) {
    hit <- regmatches(w, regexec("the (lower|upper) end of the interval for ([a-z0-9]+)", w))
    ends <- matrix(FALSE, 4, 2, dimnames = list(names(truth), c("lower", "upper")))
    for (h in hit) if (length(h) == 3) ends[h[3], h[2]] <- TRUE
    ends
  }
  estimated <- names(truth)
  interval <- function(method, parm) {
    w <- character(0)
    full <- matrix(NA_real_, 4, 2, dimnames = list(names(truth), NULL))
    if (!length(parm)) return(list(ci = full, seconds = NA, warnings = 0, computed = rep(FALSE, 4), ends = bound_ends(w)))
    t <- system.time(ci <- withCallingHandlers(confint(fit, parm = parm, method = method),
      warning = function(cond) {
        w <<- c(w, conditionMessage(cond))
        invokeRestart("muffleWarning")
      }))[["elapsed"]]
    full[parm, ] <- ci
    list(ci = full, seconds = t, warnings = length(w), computed = names(truth) %in% parm, ends = bound_ends(w))
  }
  # Before commit 7fb31ce, confint() stopped with a subscript error when a
  # parameter ended at its bound (no row in fit$theta_vcov); then ask only
  # for the others and leave that one's interval not computed.
  prof <- tryCatch(interval("profile", estimated), error = function(e) NULL)
  if (is.null(prof)) {
    estimated <- names(truth)[match(rownames(fit$theta_vcov), c("logit(p)", "log(v11)", "atanh(rho)", "log(v22)"))]
    prof <- interval("profile", estimated)
  }
  wald <- interval("wald", estimated)
  reach <- function(x) {
    ci <- x$ci
    ci[x$ends[, "lower"] | (x$computed & is.na(ci[, 1])), 1] <- -Inf
    ci[x$ends[, "upper"] | (x$computed & is.na(ci[, 2])), 2] <- Inf
    list(ci = ci, na_ends = rowSums(x$ends) + x$computed * rowSums(is.na(x$ci)) * !rowSums(x$ends))
  }
  computed <- prof$computed
  r_prof <- reach(prof)
  prof$na_ends <- r_prof$na_ends
  prof$ci <- r_prof$ci
  wald_ok <- !is.na(wald$ci[, 1] + wald$ci[, 2])
  covers <- function(ci, ok) ifelse(ok, ci[, 1] <= truth & truth <= ci[, 2], NA)
  data.frame(replicate = r, parameter = names(truth),
    computed = computed, wald_computed = wald_ok, profile = covers(prof$ci, computed), wald = covers(wald$ci, wald_ok),
    profile_na = prof$na_ends,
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
    `profile ends at the bound` = sum(g$profile_na),
    `Wald coverage (SE)` = fmt_share(sum(g$wald, na.rm = TRUE), sum(g$wald_computed)),
    `Wald misses below / above` = sprintf("%d / %d", sum(g$wald_below, na.rm = TRUE), sum(g$wald_above, na.rm = TRUE)),
    `Wald intervals NA` = sum(!g$wald_computed),
    check.names = FALSE)
}))
per_rep <- res[!duplicated(res$replicate), ]

write_section("Coverage of confint() (coverage.R)", c(
  sprintf(paste("%d replicates of n = %d pairs, p = 0.2, V = [[4, 1.2], [1.2, 1]] (rho = 0.6),",
    "Sigma = [[1, .3], [.3, 1.5]], default nullweight = 10; 95 %% intervals. Coverage with",
    "its binomial standard error; \"misses below\" = truth below the interval. Each",
    "parameter's interval is computed with the others re-estimated (profile) or as",
    "estimate +/- 1.96 SE on the scale of logit p, log v, atanh rho (Wald). A profile end",
    "that the profile does not reach before the fit's bound (a warning; the profile is",
    "still within 1.92 of its maximum at rho = +/-0.999, for instance) counts as reaching",
    "the range's end on that side. A parameter that ends at its bound (rho at 0.999) has",
    "no standard error, so no Wald interval; before commit 7fb31ce confint() stopped on",
    "such a fit, and its profile interval is then not computed either (\"intervals",
    "computed\")."), replicates, n),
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
