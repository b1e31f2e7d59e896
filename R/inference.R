# Inference beyond the point estimates: profile likelihoods and intervals,
# nested comparisons, the test for any signal, and simulation from a fit.

# What refits of a fit's own data need: its evaluator, model (standard
# units) and estimate in theta. The caller closes the evaluator.
refit_context <- function(fit, cores = 1L) {
  if (is.null(fit$data)) stop_arg("fit", "must keep its data (keep_data = TRUE) for this")
  units <- standard_units(packed(fit$sigma))
  engine <- new_evaluator(fit$data, units$scale, units$sigma, check_workers(cores, NULL), fit$chunk_size)
  # Every parameter starts at its estimate; a profile holds one of them.
  model <- fit_model(units, engine$moments, fit$nullweight, fit$fixed, at = coef(fit))
  list(engine = engine, units = units, model = model, theta = model$fixed_theta,
    log_scale = fit$n * sum(log(units$scale)))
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
#' @param ... Not used.
#' @return A data frame with columns `parameter`, `value` (in the
#'   parameter's own units), `loglik` (the maximised objective with the
#'   parameter held there) and `z` (the signed root of twice the drop from
#'   the maximum).
#' @examples
#' d <- dorvane_simulate(500, 0.3, c(4, 1.2, 1), c(1, 0.3, 1.5), seed = 1)
#' fit <- dorvane_fit(d, sigma = c(1, 0.3, 1.5))
#' pr <- profile(fit, which = "rho", steps = 3)
#' pr
#' @importFrom stats profile
#' @export
profile.dorvane_fit <- function(fitted, which = NULL, steps = 5L, width = 3, cores = 1L, ...) {
  fit <- check_fit(fitted, "fitted")
  which <- check_parameters(which, fit, "which")
  steps <- check_whole(steps, "steps")
  width <- check_finite(width, "width", 1L)
  context <- refit_context(fit, cores)
  on.exit(context$engine$close())
  best <- maximised_objective(fit)
  rows <- lapply(which, function(name) {
    k <- match(name, parameter_names)
    se <- theta_se(fit, k)
    if (is.na(se)) se <- 0.1
    grid <- context$theta[k] + se * width * seq(-1, 1, length.out = 2 * steps + 1)
    grid <- grid[grid > context$model$box$lower[k] & grid < context$model$box$upper[k]]
    value <- vapply(grid, function(at) profile_value(context, k, at, context$theta, list())$value, double(1))
    drop <- pmax(2 * (best - value), 0)
    data.frame(parameter = name, value = theta_to_natural(grid, k, context$units$scale),
      loglik = value, z = sign(grid - context$theta[k]) * sqrt(drop))
  })
  do.call(rbind, rows)
}

# Theta entry k (standard units) to parameter k in the data's units.
theta_to_natural <- function(theta, k, scale) {
  switch(k,
    stats::plogis(theta),
    exp(theta) * scale[1] * scale[1],
    tanh(theta),
    exp(theta) * scale[2] * scale[2]
  )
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
#' Coverage: over 200 simulated data sets of 2,000 pairs the 95 % profile
#' intervals covered each true parameter in 93-97 % of them (see
#' `bench/inference/` in the source repository).
#'
#' @param object A [dorvane_fit()] result.
#' @param parm Parameters: names among `p`, `v11`, `rho`, `v22` (the
#'   estimated ones by default).
#' @param level The confidence level.
#' @param method `"profile"` or `"wald"`.
#' @param cores Worker processes for the profile refits.
#' @param ... Not used.
#' @return A matrix with one row per parameter and columns for the lower
#'   and upper limits, as [stats::confint()] gives.
#' @examples
#' fit <- dorvane_fit(read.csv(system.file("extdata", "pairs.csv",
#'   package = "dorvane")), sigma = c(1, 0.3, 1.5))
#' confint(fit, method = "wald")
#' confint(fit, "rho")
#' @importFrom stats confint
#' @export
confint.dorvane_fit <- function(object, parm = NULL, level = 0.95, method = c("profile", "wald"),
                                cores = 1L, ...) {
  fit <- check_fit(object, "object")
  method <- match.arg(method)
  parm <- check_parameters(parm, fit, "parm")
  level <- check_finite(level, "level", 1L)
  if (level <= 0 || level >= 1) stop_arg("level", "must lie inside (0, 1)")
  labels <- paste(format(100 * c((1 - level) / 2, (1 + level) / 2), trim = TRUE), "%")
  out <- matrix(NA_real_, length(parm), 2, dimnames = list(parm, labels))
  if (!length(parm)) return(out)
  units <- standard_units(packed(fit$sigma))
  est_theta <- par_to_theta(fixed_in_standard_units(coef(fit), units$scale))
  if (method == "wald") {
    z <- stats::qnorm((1 + level) / 2)
    for (name in parm) {
      k <- match(name, parameter_names)
      se <- theta_se(fit, k)
      if (is.na(se)) {
        warning(sprintf("%s has no standard error (it is at its bound): its Wald interval is NA", name), call. = FALSE)
      } else {
        out[name, ] <- theta_to_natural(est_theta[k] + c(-z, z) * se, k, units$scale)
      }
    }
    return(out)
  }
  context <- refit_context(fit, cores)
  on.exit(context$engine$close())
  best <- maximised_objective(fit)
  cut <- stats::qchisq(level, 1) / 2
  control <- list(reltol = 1e-13)
  for (name in parm) {
    k <- match(name, parameter_names)
    # A parameter at its bound has no standard error: bracket in steps of
    # 0.1 on the theta scale instead.
    se <- theta_se(fit, k)
    if (is.na(se)) se <- 0.1
    for (side in 1:2) {
      direction <- c(-1, 1)[side]
      limit <- c(context$model$box$lower[k], context$model$box$upper[k])[side]
      end <- profile_end(context, k, direction, se, limit, best, cut, control)
      if (is.na(end)) {
        warning(sprintf("the %s end of the interval for %s reaches the fit's bound: reported as the bound",
          c("lower", "upper")[side], name), call. = FALSE)
        end <- limit
      }
      out[name, side] <- theta_to_natural(end, k, units$scale)
    }
  }
  out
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
  inner <- context$theta[k]
  step <- max(se, 1e-8)
  for (attempt in 1:12) {
    outer <- context$theta[k] + direction * step
    if ((outer - limit) * direction >= 0) {
      outer <- limit - direction * 1e-9
      if (drop_at(outer) < 0) return(NA_real_)
      break
    }
    if (drop_at(outer) > 0) break
    inner <- outer
    step <- step * 2
  }
  stats::uniroot(drop_at, sort(c(inner, outer)), tol = 1e-7 * max(1, se))$root
}

# What the fit maximised, in the data's units: the log-likelihood plus the
# null-weight penalty (a fit without that field had no penalty).
maximised_objective <- function(fit) fit$penalized_loglik %||% fit$loglik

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

#' Compare nested fits by their likelihood ratio
#'
#' `anova(fit0, fit1, ...)` for fits to the same data with the same
#' `nullweight`, each holding fixed (with `fixed`) a subset of what the
#' next holds fixed, at the same values. The statistic is twice the gain in
#' the maximised objective (the log-likelihood when `nullweight = 1`), with
#' as many degrees of freedom as parameters freed. Its \eqn{\chi^2}{chi-squared}
#' p-value is valid because every fixed value is inside its range (for
#' example `rho = 0`). A null on the boundary is different: p = 0 (no
#' signal) leaves V unidentified and a variance at 0 sits on the edge of
#' its range, so neither has a \eqn{\chi^2}{chi-squared} reference; test
#' p = 0 with [dorvane_signal_test()].
#'
#' @param object,... [dorvane_fit()] results, nested.
#' @return An object of class `anova` (a data frame): per fit, the
#'   parameters estimated, the log-likelihood, the maximised objective,
#'   and for each fit after the first the degrees of freedom, the
#'   statistic and its p-value.
#' @examples
#' d <- read.csv(system.file("extdata", "pairs.csv", package = "dorvane"))
#' fit <- dorvane_fit(d, sigma = c(1, 0.3, 1.5))
#' fit0 <- dorvane_fit(d, sigma = c(1, 0.3, 1.5), fixed = c(rho = 0))
#' anova(fit0, fit)
#' @importFrom stats anova
#' @export
anova.dorvane_fit <- function(object, ...) {
  fits <- c(list(object), list(...))
  if (length(fits) < 2L) stop_arg("...", "must hold at least one more fit to compare with `object`")
  for (k in seq_along(fits)) fits[[k]] <- check_fit(fits[[k]], if (k == 1) "object" else "...")
  df <- vapply(fits, estimated_count, integer(1))
  fits <- fits[order(df)]
  df <- sort(df)
  first <- fits[[1]]
  for (k in seq_along(fits)[-1]) {
    f <- fits[[k]]
    if (f$n != first$n || !isTRUE(all.equal(f$sigma, first$sigma, tolerance = 0))) {
      stop_arg("...", "must be fits to the same data with the same sigma")
    }
    if (!identical(f$nullweight, first$nullweight)) stop_arg("...", "must all have the same nullweight")
    smaller <- fits[[k - 1]]
    held <- names(f$fixed)
    if (!all(held %in% names(smaller$fixed)) ||
      !identical(unname(f$fixed[held]), unname(smaller$fixed[held]))) {
      stop_arg("...", "must be nested: each fit holds fixed a subset of what the smaller one holds, at the same values")
    }
  }
  objective <- vapply(fits, maximised_objective, double(1))
  stat <- c(NA, 2 * diff(objective))
  ddf <- c(NA, diff(df))
  p_value <- stats::pchisq(pmax(stat, 0), ddf, lower.tail = FALSE)
  p_value[ddf == 0] <- NA
  table <- data.frame(
    Params = df,
    logLik = vapply(fits, `[[`, 1, "loglik"),
    Objective = objective,
    Df = ddf, Chisq = stat, `Pr(>Chisq)` = p_value, check.names = FALSE
  )
  rownames(table) <- paste0(seq_along(fits), ": ", vapply(fits, function(f) {
    if (length(f$fixed)) paste0("fixed ", paste(names(f$fixed), "=", signif(f$fixed, 4), collapse = ", ")) else "all free"
  }, ""))
  structure(table, heading = c(
    "Likelihood-ratio tests of nested dorvane fits",
    paste0("(objective: log-likelihood", if ((first$nullweight %||% 1) != 1) " + null-weight penalty", ")\n")
  ), class = c("anova", "data.frame"))
}

#' Simulate data from a fitted prior
#'
#' Draws new data sets of the fit's size from the fitted mixture, with the
#' true signal of each pair, as [dorvane_simulate()] does.
#'
#' @param object A [dorvane_fit()] result.
#' @param nsim Number of data sets.
#' @param seed If not `NULL`, passed to [set.seed()] first.
#' @param ... Not used.
#' @return A list of `nsim` data frames with columns `w1`, `w2`, `signal`,
#'   `theta1`, `theta2`. For a fit to estimates with standard errors, on
#'   the estimates' scale with the fit's standard errors: columns `b1`,
#'   `b2`, `se1`, `se2`, `signal`, `theta1`, `theta2`, which
#'   [dorvane_fit()] takes as they are (with the fit's `cor`).
#' @examples
#' fit <- dorvane_fit(dorvane_simulate(1000, 0.2, c(4, 1.2, 1), c(1, 0.3, 1.5),
#'   seed = 1), sigma = c(1, 0.3, 1.5))
#' sims <- simulate(fit, nsim = 2, seed = 2)
#' coef(dorvane_fit(sims[[1]], sigma = c(1, 0.3, 1.5)))
#' @importFrom stats simulate
#' @export
simulate.dorvane_fit <- function(object, nsim = 1, seed = NULL, ...) {
  fit <- check_fit(object, "object")
  nsim <- check_whole(nsim, "nsim")
  per_pair <- isTRUE(fit$per_pair_se)
  if (per_pair && is.null(fit$se)) {
    stop_arg("object", "must keep its standard errors (keep_data = TRUE) to simulate estimates")
  }
  if (!is.null(seed)) set.seed(seed)
  lapply(seq_len(nsim), function(k) {
    z <- dorvane_simulate(fit$n, coef(fit)[["p"]], packed(fit$vprior), packed(fit$sigma))
    if (per_pair) on_estimate_scale(z, fit$se) else z
  })
}

# Pairs drawn on the z scale as estimates with the fit's standard errors:
# b = z * se, the signal likewise.
on_estimate_scale <- function(z, se) {
  data.frame(
    b1 = z$w1 * se$se1, b2 = z$w2 * se$se2, se1 = se$se1, se2 = se$se2,
    signal = z$signal, theta1 = z$theta1 * se$se1, theta2 = z$theta2 * se$se2
  )
}

#' Test for any signal
#'
#' Tests p = 0 (every pair pure noise) against the fitted mixture. Under
#' that null V is not identified and p sits on its boundary, so the
#' likelihood-ratio statistic has no \eqn{\chi^2}{chi-squared} reference;
#' its null distribution is found by a parametric bootstrap: `B` data sets
#' of the fit's size are drawn from the fitted null N(0, Sigma), each is
#' fitted as the data were (same `nullweight`, `fixed`, `starts`), and the
#' p-value is the share of bootstrap statistics at least as large as the
#' observed one, counting the observed one: (1 + #) / (B + 1).
#'
#' The statistic is twice the gain of the fit's log-likelihood over the
#' null log-likelihood (not clipped at 0, so it has no ties at 0 when the
#' fit ends with p at its bound). On pure noise the p-values are close to
#' uniform (see `bench/inference/` in the source repository).
#'
#' @param fit A [dorvane_fit()] result that kept its data.
#' @param B Number of bootstrap data sets.
#' @param cores Worker processes over which the bootstrap fits are spread.
#' @param seed If not `NULL`, the random-number seed (with `cores > 1`,
#'   of the workers' streams).
#' @return An object of class `htest`, with the statistic, the p-value, `B`
#'   and the bootstrap statistics in `boot`.
#' @examples
#' d <- dorvane_simulate(1000, 0.1, c(4, 1.2, 1), c(1, 0.3, 1.5), seed = 3)
#' fit <- dorvane_fit(d, sigma = c(1, 0.3, 1.5))
#' dorvane_signal_test(fit, B = 19, seed = 1)
#' @export
dorvane_signal_test <- function(fit, B = 200L, cores = 1L, seed = NULL) {
  check_given("fit")
  fit <- check_fit(fit)
  if (is.null(fit$data)) stop_arg("fit", "must keep its data (keep_data = TRUE)")
  B <- check_whole(B, "B")
  cores <- check_workers(cores, NULL)
  sigma <- packed(fit$sigma)
  settings <- list(sigma = sigma, nullweight = fit$nullweight %||% 1, fixed = fit$fixed,
    starts = fit$starts$p, chunk_size = fit$chunk_size)
  observed <- signal_statistic(fit, fit$data, sigma)
  boot <- if (cores > 1L) {
    cluster <- start_cluster(NULL, cores)
    on.exit(parallel::stopCluster(cluster))
    parallel::clusterSetRNGStream(cluster, seed)
    unlist(parallel::parLapply(cluster, seq_len(B), bootstrap_statistic, n = fit$n, settings = settings))
  } else {
    if (!is.null(seed)) set.seed(seed)
    vapply(seq_len(B), bootstrap_statistic, double(1), n = fit$n, settings = settings)
  }
  structure(list(
    statistic = c(LR = observed),
    parameter = c(B = B),
    p.value = (1 + sum(boot >= observed)) / (B + 1),
    method = "Parametric bootstrap likelihood-ratio test of no signal (p = 0)",
    data.name = deparse1(fit$call %||% quote(fit)),
    alternative = "some pairs carry signal (p > 0)",
    boot = boot
  ), class = "htest")
}

# One bootstrap data set under the null, fitted as the data were.
bootstrap_statistic <- function(b, n, settings) {
  d <- dorvane_simulate(n, 0, c(0, 0, 0), settings$sigma)
  refit <- suppressWarnings(do.call(dorvane_fit, c(list(d[c("w1", "w2")]), settings, keep_data = FALSE)))
  signal_statistic(refit, d, settings$sigma)
}

# Twice the gain of a fit's log-likelihood over that of its data under
# pure noise. Not clipped at 0: on noise the fit often ends with p at its
# bound, a gain near 0 of either sign, and clipping would make those ties.
signal_statistic <- function(fit, d, sigma) {
  units <- standard_units(sigma)
  engine <- new_evaluator(d, units$scale, units$sigma, 1L)
  on.exit(engine$close())
  null_loglik <- -engine$evaluate(c(0, 1, 0, 1))[1] - fit$n * sum(log(units$scale))
  2 * (fit$loglik - null_loglik)
}
