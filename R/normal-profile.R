# Profile likelihoods and profile intervals of the normal prior's
# parameters: refits of the fit's own data with one parameter held.

# What refits of a fit's own data need: its evaluator, model (standard
# units) and estimate in theta. The caller closes the evaluator. A fit
# whose data are still kept on a cluster's workers refits there unless
# `cores` asks for workers of its own (`use_plan`: it was not given).
refit_context <- function(fit, cores = 1L, use_plan = FALSE) {
  if (is.null(fit$data)) stop_arg("fit", "must keep its data (keep_data = TRUE) for this")
  units <- standard_units(packed(fit$sigma), fit$se)
  workers <- if (use_plan && resident_alive(fit$resident)) {
    fit$resident
  } else {
    check_workers(cores, NULL, use_plan = use_plan)
  }
  engine <- new_evaluator(fit$data, units$scale, units$sigma, workers, fit$control$chunk_size)
  # Every parameter starts at its estimate; a profile holds one of them.
  model <- fit_model(units, engine$moments, fit$nullweight, fit$fixed, fit$control, at = coef(fit))
  list(engine = engine, units = units, model = model, theta = model$fixed_theta,
    log_scale = units$loglik_shift(fit$n), control = fit$control)
}

# The maximised objective (penalised log-likelihood, in the data's units)
# with parameter k held at theta value `at`, from a warm start.
profile_value <- function(context, k, at, start, control) {
  model <- context$model
  model$free[k] <- FALSE
  model$fixed_theta[k] <- at
  start[k] <- at
  res <- optimise_prior(start, context$engine, model, control)
  list(value = -res$value - context$log_scale, theta = res$theta)
}

#' Profile likelihood of a fitted prior
#'
#' For each parameter in turn, holds it at a grid of values around its
#' estimate, maximises over the others, and records the signed root of the
#' likelihood-ratio statistic, as [stats::profile()] methods do. The
#' objective is the one the fit maximises (the penalised log-likelihood
#' when `nullweight > 1`).
#'
#' @param fitted A [dorvane_fit()] result that kept its data.
#' @param which Parameters to profile: names among `p`, `v11`, `rho`,
#'   `v22` (the estimated ones by default).
#' @param steps Grid points on each side of the estimate.
#' @param width Half-width of the grid in standard errors (on the scale of
#'   `logit p`, `log v11`, `atanh rho`, `log v22`).
#' @param cores Worker processes for the refits' likelihood evaluations.
#'   If not given: a fit made on a cluster refits on the data its workers
#'   still keep (see "Workers" in [dorvane_fit()]); otherwise the grid
#'   points run as futures under the plan in use ([future::plan()]), with
#'   progress through progressr.
#' @param ... Not used.
#' @return A data frame with columns `parameter`, `value` (in the
#'   parameter's own units), `loglik` (the maximised objective with the
#'   parameter held there) and `z` (the signed root of twice the drop from
#'   the maximum).
#' @examples
#' d <- dorvane_simulate(500, 0.3, c(4, 1.2, 1), c(1, 0.3, 1.5), seed = 1)
#' fit <- dorvane_fit(d, sigma = c(1, 0.3, 1.5), prior = "normal")
#' pr <- profile(fit, which = "rho", steps = 3)
#' pr
#' @importFrom stats profile
#' @export
profile.dorvane_fit <- function(fitted, which = NULL, steps = 5L, width = 3, cores = 1L, ...) {
  fit <- check_fit(fitted, "fitted")
  require_method(fit, "profile", "fitted")
  which <- check_parameters(which, fit, "which")
  steps <- check_whole(steps, "steps")
  width <- check_finite(width, "width", 1L)
  units <- standard_units(packed(fit$sigma))
  estimate <- par_to_theta(fixed_in_standard_units(coef(fit), units))
  jobs <- unlist(lapply(which, function(name) {
    k <- match(name, parameter_names)
    se <- theta_se(fit, k)
    if (is.na(se)) se <- fit$control$profile_step
    grid <- estimate[k] + se * width * seq(-1, 1, length.out = 2 * steps + 1)
    lapply(grid, function(at) list(name = name, k = k, at = at))
  }), recursive = FALSE)
  value <- unlist(run_refit_jobs(fit, jobs, profile_point, missing(cores), cores))
  best <- maximised_objective(fit)
  rows <- lapply(which, function(name) {
    mine <- vapply(jobs, `[[`, "", "name") == name & !is.na(value)
    k <- match(name, parameter_names)
    grid <- vapply(jobs[mine], `[[`, 1, "at")
    drop <- pmax(2 * (best - value[mine]), 0)
    data.frame(parameter = name, value = theta_to_natural(grid, k, units),
      loglik = value[mine], z = sign(grid - estimate[k]) * sqrt(drop))
  })
  do.call(rbind, rows)
}

# The jobs of a profile or of profile intervals: as futures under the plan
# in use when it has several workers (and the fit's data are not kept on
# a cluster, where each refit is spread over the workers instead);
# otherwise one after the other on one evaluator: serial, on the fit's
# cluster or on `cores` workers.
run_refit_jobs <- function(fit, jobs, fun, use_plan, cores) {
  if (use_plan && !resident_alive(fit$resident) && planned_workers() > 1L) {
    key <- new_key("refit")
    on.exit(forget_cached_context())
    return(run_refits(jobs, context_job, fit = portable_fit(fit), key = key, task = fun))
  }
  context <- refit_context(fit, cores, use_plan)
  on.exit(context$engine$close())
  lapply(jobs, function(job) fun(context, job))
}

# A job of profile() or confint() in a future: the context comes from the
# cache (built once per worker and call).
context_job <- function(job, fit, key, task) task(cached_context(fit, key), job)

# Refit contexts built in this process or on a worker, kept for the jobs
# of one call (`key`): building one costs a pass over the data.
refit_cache <- new.env(parent = emptyenv())

cached_context <- function(fit, key) {
  if (!identical(refit_cache$key, key)) {
    if (!is.null(refit_cache$context)) refit_cache$context$engine$close()
    refit_cache$context <- refit_context(fit, 1L)
    refit_cache$key <- key
  }
  refit_cache$context
}

forget_cached_context <- function() {
  if (!is.null(refit_cache$context)) refit_cache$context$engine$close()
  refit_cache$context <- NULL
  refit_cache$key <- NULL
}

# The maximised objective with job$k held at job$at (NA outside the box).
profile_point <- function(context, job) {
  k <- job$k
  if (!(job$at > context$model$box$lower[k] && job$at < context$model$box$upper[k])) return(NA_real_)
  profile_value(context, k, job$at, context$theta, context$control)$value
}


#' Confidence intervals for a fitted prior
#'
#' Profile-likelihood intervals by default: the values of each parameter
#' at which twice the drop of the maximised objective, with the other
#' parameters re-estimated, reaches the \eqn{\chi^2_1}{chi-squared (1 df)}
#' quantile. They respect the parameter's range and its asymmetry (p near
#' 0, a variance near 0, rho near 1) and need the fit's data and a few
#' refits each. `method = "wald"` gives estimate \eqn{\pm}{+/-} z times the
#' standard error on the scale of `logit p`, `log v11`, `atanh rho`,
#' `log v22`, transformed back: no refits. An end that would lie beyond
#' the fit's bounds is reported as the bound, with a warning.
#'
#' Coverage is measured by simulation: `bench/inference/coverage.R` in the
#' source repository writes how often both kinds of interval covered each
#' true parameter to `bench/results/inference/RESULTS.md` (also a page of the
#' documentation site).
#'
#' @param object A [dorvane_fit()] result.
#' @param parm Parameters: names among `p`, `v11`, `rho`, `v22` (the
#'   estimated ones by default).
#' @param level The confidence level.
#' @param method `"profile"` or `"wald"`.
#' @param cores Worker processes for the profile refits. If not given: a
#'   fit made on a cluster refits on the data its workers still keep (see
#'   "Workers" in [dorvane_fit()]); otherwise the interval ends run as
#'   futures under the plan in use ([future::plan()]).
#' @param ... Not used.
#' @return A matrix with one row per parameter and columns for the lower
#'   and upper limits, as [stats::confint()] gives.
#' @examples
#' fit <- dorvane_fit(read.csv(system.file("extdata", "pairs.csv",
#'   package = "dorvane")), sigma = c(1, 0.3, 1.5), prior = "normal")
#' confint(fit, method = "wald")
#' confint(fit, "rho")
#' @importFrom stats confint
#' @export
confint.dorvane_fit <- function(object, parm = NULL, level = 0.95, method = c("profile", "wald"),
                                cores = 1L, ...) {
  fit <- check_fit(object, "object")
  require_method(fit, "confint")
  method <- check_choice(method, "method", c("profile", "wald"))
  parm <- check_parameters(parm, fit, "parm")
  level <- check_scalar(level, "level", "fraction")
  labels <- paste(format(100 * c((1 - level) / 2, (1 + level) / 2), trim = TRUE), "%")
  out <- matrix(NA_real_, length(parm), 2, dimnames = list(parm, labels))
  if (!length(parm)) return(out)
  units <- standard_units(packed(fit$sigma))
  est_theta <- par_to_theta(fixed_in_standard_units(coef(fit), units))
  if (method == "wald") {
    z <- stats::qnorm((1 + level) / 2)
    for (name in parm) {
      k <- match(name, parameter_names)
      se <- theta_se(fit, k)
      if (is.na(se)) {
        warning(sprintf("%s has no standard error (it is at its bound): its Wald interval is NA", name), call. = FALSE)
      } else {
        out[name, ] <- theta_to_natural(est_theta[k] + c(-z, z) * se, k, units)
      }
    }
    return(out)
  }
  jobs <- unlist(lapply(parm, function(name) {
    k <- match(name, parameter_names)
    lapply(1:2, function(side) list(name = name, k = k, side = side, level = level,
      best = maximised_objective(fit), se = theta_se(fit, k)))
  }), recursive = FALSE)
  ends <- run_refit_jobs(fit, jobs, interval_end, missing(cores), cores)
  for (j in seq_along(jobs)) {
    job <- jobs[[j]]
    if (ends[[j]]$at_bound) {
      warning(sprintf("the %s end of the interval for %s reaches the fit's bound: reported as the bound",
        c("lower", "upper")[job$side], job$name), call. = FALSE)
    }
    out[job$name, job$side] <- theta_to_natural(ends[[j]]$theta, job$k, units)
  }
  out
}

# One end of a profile interval, in theta (the bound where the profile
# does not drop far enough before it).
interval_end <- function(context, job) {
  k <- job$k
  # A parameter at its bound has no standard error: bracket in steps of
  # 0.1 on the theta scale instead.
  se <- if (is.na(job$se)) context$control$profile_step else job$se
  direction <- c(-1, 1)[job$side]
  limit <- c(context$model$box$lower[k], context$model$box$upper[k])[job$side]
  control <- context$control
  control$reltol <- control$profile_reltol
  end <- profile_end(context, k, direction, se, limit, job$best, stats::qchisq(job$level, 1) / 2, control)
  list(theta = if (is.na(end)) limit else end, at_bound = is.na(end))
}

# Where the profile of parameter k drops by `cut` from `best`, walking from
# the estimate in `direction`: bracket in steps of a standard error, then
# uniroot. NA when the drop is not reached before the bound.
profile_end <- function(context, k, direction, se, limit, best, cut, control) {
  start <- context$theta
  drop_at <- function(at) {
    res <- profile_value(context, k, at, start, control)
    start <<- res$theta
    best - res$value - cut
  }
  # At the estimate the drop is -cut by definition: evaluated again, the
  # profile's optimiser may land a hair above `best`, which for a cut
  # below its precision (a tiny level) would leave no change of sign.
  inner <- context$theta[k]
  at_inner <- -cut
  step <- max(se, 1e-8)
  for (attempt in 1:12) {
    outer <- context$theta[k] + direction * step
    if ((outer - limit) * direction >= 0) {
      outer <- limit - direction * 1e-9
      at_outer <- drop_at(outer)
      if (at_outer < 0) return(NA_real_)
      break
    }
    at_outer <- drop_at(outer)
    if (at_outer > 0) break
    inner <- outer
    at_inner <- at_outer
    step <- step * 2
  }
  if (at_outer <= 0) {
    stop(sprintf("the profile of %s does not fall by %.3g within %g standard errors of the estimate; method = \"wald\" ",
      theta_names[k], cut, step / 2), "gives an interval from the standard error alone", call. = FALSE)
  }
  ends <- if (direction > 0) c(inner, outer) else c(outer, inner)
  values <- if (direction > 0) c(at_inner, at_outer) else c(at_outer, at_inner)
  stats::uniroot(drop_at, ends, f.lower = values[1], f.upper = values[2], tol = 1e-7 * max(1, se))$root
}

# The standard error of theta entry k, NA where it has none.
theta_se <- function(fit, k) {
  cov <- fit$theta_vcov
  if (is.null(cov) || !theta_names[k] %in% rownames(cov)) return(NA_real_)
  sqrt(cov[theta_names[k], theta_names[k]])
}

check_parameters <- function(parm, fit, name) {
  estimated <- parameter_names[!parameter_names %in% names(fit$fixed)]
  if (is.null(parm)) return(estimated)
  if (!is.character(parm) || !length(parm) || any(!parm %in% estimated)) {
    stop_arg(name, "must name estimated parameters, among ", paste(estimated, collapse = ", "))
  }
  unique(parm)
}
