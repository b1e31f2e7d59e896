#' Fit the prior
#'
#' Estimates the probability of signal \eqn{p} and the prior covariance
#' \eqn{V} (as `v11`, `rho`, `v22`) of the mixture
#' \eqn{(1 - p) N(0, \Sigma) + p N(0, V + \Sigma)}{(1 - p) N(0, Sigma) + p N(0, V + Sigma)},
#' with \eqn{\Sigma}{Sigma} known.
#'
#' @section No signal claimed in noise:
#' When the signal is weak next to the noise, \eqn{p} and \eqn{V} are not
#' identified: a mixture with \eqn{p} near 1 and a tiny \eqn{V} is a single
#' normal slightly wider than \eqn{\Sigma}{Sigma}, and on pure noise the
#' plain maximum likelihood often ends there, calling every pair signal. The
#' fit therefore maximises the penalised log-likelihood
#' \deqn{\log L(p, V) + (\lambda - 1) \log(1 - p)}{log L(p, V) + (lambda - 1) log(1 - p)}
#' with \eqn{\lambda}{lambda} = `nullweight`, a Beta(1, \eqn{\lambda}{lambda})
#' prior weight on the null, as adaptive-shrinkage tools do (their default
#' is also 10). Where there is real signal the penalty moves \eqn{p} by
#' about \eqn{(\lambda - 1) / n}{(lambda - 1) / n}; on noise it keeps
#' \eqn{p} small, so no pair is called signal. `nullweight = 1` gives the
#' plain maximum-likelihood fit. The fit warns when \eqn{p} ends at its
#' lower bound (no evidence of signal) and when \eqn{V} is negligible next
#' to \eqn{\Sigma}{Sigma} (not identified); [dorvane_signal_test()] tests
#' for any signal at all. `loglik` is always the plain log-likelihood.
#'
#' @section Computation:
#' The data are standardised internally (each coordinate divided by its
#' noise standard deviation), so the fit is the same in any units: scaling
#' the data by \eqn{c} and `sigma` by \eqn{c^2} scales \eqn{V} by \eqn{c^2},
#' leaves \eqn{p} and \eqn{\rho}{rho} as they are and shifts the
#' log-likelihood by \eqn{-2 n \log c}{-2 n log c}. Newton's method with the
#' exact Hessian (from the posterior probabilities of the odds routine)
#' works on `(logit p, log v11, atanh rho, log v22)` within bounds that keep
#' \eqn{V} positive definite and \eqn{p} inside (0, 1); each iteration costs
#' one pass of the likelihood and the odds routines over the data, and the
#' same Hessian gives the standard errors ([vcov.dorvane_fit()]). Several
#' starts are taken from the second moments of the data
#' (\eqn{E[w w'] = p V + \Sigma}{E[w w'] = p V + Sigma}) at different
#' \eqn{p}; on more than 40,000 pairs they are compared on an evenly spaced
#' subsample of 10,000 and the best is refined on all the data.
#'
#' The data are checked once and then evaluated in chunks of `chunk_size`
#' pairs, so no call copies the whole data at once. With `cores > 1` the
#' chunks are spread over that many worker processes that live for the
#' whole fit (forked where the platform can fork, socket workers
#' otherwise), and `cluster` takes any cluster made with the parallel
#' package, including one that spans machines; each worker receives its
#' share of the data once. The chunks and their order of summation do not
#' depend on the workers, so the result is the same, bit for bit, as with
#' `cores = 1`.
#'
#' @param w1,w2 The pairs: two numeric vectors of equal length, or a
#'   two-column matrix or data frame as `w1` (columns `w1` and `w2` if so
#'   named, otherwise the first two) with `w2` left `NULL`. Every value must
#'   be finite or missing (see `na.action`).
#' @param sigma The noise covariance: a symmetric positive definite 2 x 2
#'   matrix or `c(s11, s12, s22)`, with `s11` the noise variance of `w1`.
#' @param nullweight The weight \eqn{\lambda \ge 1}{lambda >= 1} of the
#'   penalty on \eqn{p} (see above); 1 for plain maximum likelihood.
#' @param fixed Parameters held at given values, as a named vector, e.g.
#'   `c(rho = 0)`: any of `p` (inside (0, 1)), `v11`, `v22` (positive, in
#'   the data's units) and `rho` (inside (-1, 1)). Compare nested fits with
#'   [anova.dorvane_fit()].
#' @param cores Number of worker processes (at most what the machine
#'   allows; 1 for none).
#' @param cluster A cluster from [parallel::makeCluster()] to use instead of
#'   `cores`; it is left running.
#' @param chunk_size Pairs per chunk.
#' @param se1,se2 Standard errors of the estimates `w1`, `w2` (then the
#'   estimates \eqn{b_1, b_2}{b1, b2}), one positive finite number per pair,
#'   instead of `sigma`; see "Estimates with standard errors".
#' @param cor The correlation of the two estimates' noise, the same for
#'   every pair, inside (-1, 1); used with `se1`, `se2`.
#' @param id Ids of the pairs, kept by [predict()] and
#'   [dorvane_discoveries()] as the table's first column: the name of a
#'   column of `w1` (a data frame) or one id per pair. Row names of `w1` (or
#'   names of a vector `w1`), when unique, are kept as row names in any case.
#' @param starts Prior probabilities from which to start, each with the
#'   moment estimate of \eqn{V} that goes with it.
#' @param control A list of settings of the Newton iteration: `maxit`
#'   (iterations, default 100) and `reltol` (stop when the predicted
#'   improvement is below `reltol` times the objective, default 1e-12).
#' @param na.action What to do with pairs that have a missing value (`NA`
#'   or `NaN`) in a coordinate or a standard error, as in [stats::lm()]:
#'   [stats::na.omit()] (the default) leaves them out of the fit;
#'   [stats::na.exclude()] also, but [predict()], [fitted()] and
#'   [residuals()] then have a row for every input pair, `NA` in those left
#'   out; [stats::na.fail()] makes them an error. The function or its name.
#'   New data given to [predict()] follow the same rule. An infinite value
#'   is not missing: it is an error.
#' @param keep_data Keep the data in the fit, for [predict()], [plot()],
#'   [confint()] and [dorvane_signal_test()] without new data.
#' @return An object of class `dorvane_fit`: a list with `coefficients`
#'   (named `p`, `v11`, `rho`, `v22`), `vcov` (their covariance, free
#'   parameters only), `vprior` (V as a 2 x 2 matrix), `sigma` (a 2 x 2
#'   matrix), `loglik` (the log-likelihood), `penalized_loglik` (the
#'   maximised objective), `nullweight`, `fixed`, `n`, `convergence` (0 when
#'   converged, 1 at the iteration limit, 2 when the line search failed),
#'   `message`, `counts` (Newton iterations and full-data evaluations),
#'   `starts` (each start's log-likelihood on the data they were compared
#'   on, `compared_on` pairs), `diagnostics` (the warnings raised),
#'   `coordinates` (the names of the two coordinates: the data's column
#'   names, or `c("w1", "w2")`, `c("b1", "b2")` for estimates with
#'   standard errors), `na.action` (the pairs left out for missing values,
#'   named by their row names or numbers, of class `"omit"` or `"exclude"`
#'   as [stats::lm()] keeps it; `NULL` if none) and, if kept, `data`. `n`
#'   counts the pairs fitted.
#' @section Estimates with standard errors:
#' Given estimates \eqn{b} with a standard error each (`se1`, `se2`, or a
#' data frame with columns `b1`, `b2`, `se1`, `se2` as `w1`), the fit works
#' on the z-scores \eqn{z_j = b_j / se_j}{z_j = b_j / se_j}, whose noise
#' covariance is the correlation matrix
#' \eqn{\Sigma = [[1, cor], [cor, 1]]}{Sigma = [[1, cor], [cor, 1]]} for
#' every pair, and fits the prior of the standardised effects
#' \eqn{\theta_j / se_j}{theta_j / se_j}. This is the model in which
#' effects scale with their standard errors: a pair measured less precisely
#' is assumed to have a proportionally larger effect. It is what makes one
#' \eqn{\Sigma}{Sigma} right for every pair, and one \eqn{\Sigma}{Sigma}
#' is what the compiled routines take (a covariance per pair would change
#' the likelihood's cost from one factorisation to one per pair). `V` and
#' the posterior means are then in z units; [predict()] adds the means and
#' sds on the scale of the estimates (`effect_mean1`, ..., each z-scale
#' value times its standard error). Give either `sigma` or `se1` and `se2`.
#' Such a fit has `per_pair_se = TRUE`, keeps the standard errors as `se`
#' (with the data) and expects new data in the same form.
#'
#' @seealso [summary.dorvane_fit()], [confint.dorvane_fit()],
#'   [anova.dorvane_fit()], [dorvane_signal_test()],
#'   [predict.dorvane_fit()], [plot.dorvane_fit()].
#' @examples
#' path <- system.file("extdata", "pairs.csv", package = "dorvane")
#' d <- read.csv(path)
#' fit <- dorvane_fit(d$w1, d$w2, sigma = c(1, 0.3, 1.5))
#' fit
#' head(predict(fit))
#' # Is the signal correlated? Hold rho at 0 and compare.
#' fit0 <- dorvane_fit(d, sigma = c(1, 0.3, 1.5), fixed = c(rho = 0))
#' anova(fit0, fit)
#' @export
dorvane_fit <- function(w1, w2 = NULL, sigma, nullweight = 10, fixed = NULL,
                        cores = 1L, cluster = NULL, chunk_size = default_chunk_size,
                        starts = c(0.05, 0.2, 0.5, 0.9), control = list(),
                        keep_data = TRUE, se1 = NULL, se2 = NULL, cor = 0, id = NULL,
                        na.action = stats::na.omit) {
  na_rule <- check_na_action(na.action)
  input <- fit_input(w1, w2, if (!missing(sigma)) sigma, se1, se2, cor, id, na_rule)
  d <- input$d
  sigma <- input$sigma
  nullweight <- check_nullweight(nullweight)
  fixed <- check_fixed(fixed)
  workers <- check_workers(cores, cluster)
  chunk_size <- check_whole(chunk_size, "chunk_size")
  starts <- check_numeric(starts, "starts")
  if (!length(starts) || any(!is.finite(starts) | starts <= 0 | starts >= 1)) {
    stop_arg("starts", "must be probabilities inside (0, 1)")
  }
  control <- check_control(control)
  n <- length(d$w1)
  if (n < 2L) stop_arg("w1", "must hold at least 2 observations, not ", n)

  units <- standard_units(sigma)
  # One evaluator (and one set of workers) serves the whole fit. Building
  # its chunks also sums the products that check the data and give the
  # moments.
  engine <- new_evaluator(d, units$scale, units$sigma, workers, chunk_size)
  on.exit(engine$close(), add = TRUE)
  moments <- finite_moments(engine$moments, d)
  model <- fit_model(units, moments, nullweight, fixed)
  start_thetas <- moment_starts(moments, starts, model)
  # Compare the starts on an evenly spaced subsample when the data are
  # large, each start on its own worker; otherwise on all the data.
  sub_n <- 10000L
  large <- n > 4L * sub_n
  if (large) {
    idx <- unique(round(seq(1, n, length.out = sub_n)))
    sub <- list(w1 = d$w1[idx], w2 = d$w2[idx])
    trials <- engine$map(start_thetas, optimise_on, data = sub, scale = units$scale,
      chunk_size = chunk_size, model = model, control = utils::modifyList(control, list(reltol = 1e-8)))
  } else {
    trials <- lapply(start_thetas, try_optimise, evaluator = engine, model = model, control = control)
  }
  start_values <- vapply(trials, function(t) t$value, double(1))
  if (all(start_values == Inf)) {
    stop("the likelihood could not be maximised from any start: ", trials[[1]]$message, call. = FALSE)
  }
  best <- trials[[which.min(start_values)]]
  evaluations <- if (large) 0L else sum(vapply(trials, `[[`, 1L, "evaluations"))
  if (large) {
    best <- optimise_prior(best$theta, engine, model, control)
    evaluations <- best$evaluations
  }
  engine$close()

  fit <- new_fit(best, model, units, sigma, fixed, n)
  fit$counts <- c(iterations = best$iterations, evaluations = evaluations)
  compared_on <- if (large) length(idx) else n
  fit$starts <- data.frame(p = starts, loglik = vapply(trials, function(t) t$loglik, double(1)) -
    compared_on * sum(log(units$scale)), compared_on = compared_on)
  fit$data <- if (keep_data) d
  fit$chunk_size <- chunk_size
  fit$call <- match.call()
  fit$diagnostics <- fit_diagnostics(fit, best, model)
  fit$per_pair_se <- !is.null(input$se)
  fit$se <- if (keep_data) input$se
  fit$ids <- if (keep_data) input$ids
  fit$na.action <- input$na_action
  fit$na_rule <- na_rule
  fit$coordinates <- input$coordinates
  for (message in fit$diagnostics) warning(message, call. = FALSE)
  fit
}

parameter_names <- c("p", "v11", "rho", "v22")

# The fit works in standard units: each coordinate divided by its noise
# standard deviation, so Sigma becomes a correlation matrix and nothing
# depends on the data's scale.
standard_units <- function(sigma) {
  scale <- sqrt(sigma[c(1, 3)])
  r <- sigma[2] / scale[1] / scale[2]
  list(scale = scale, sigma = c(1, r, 1))
}

# What the optimiser needs of a fit, in standard units: the bounds (from
# the moments of the standardised data), the penalty, which parameters are
# free, and theta for the others (the values `at`, by default the fixed
# ones; the free entries only matter where a profile holds them).
fit_model <- function(units, moments, nullweight, fixed, at = fixed) {
  list(
    sigma = units$sigma, nullweight = nullweight, box = parameter_box(moments),
    free = !parameter_names %in% names(fixed),
    fixed_theta = par_to_theta(fixed_in_standard_units(at, units$scale))
  )
}

fixed_in_standard_units <- function(fixed, scale) {
  par <- c(p = 0.5, v11 = 1, rho = 0, v22 = 1)
  par[names(fixed)] <- fixed
  par[c("v11", "v22")] <- par[c("v11", "v22")] / (scale * scale)
  unname(par)
}

# The fit object from an optimiser's result in standard units.
new_fit <- function(best, model, units, sigma, fixed, n) {
  scale <- units$scale
  par_std <- theta_to_par(best$theta)
  par <- par_std * c(1, scale[1] * scale[1], 1, scale[2] * scale[2])
  names(par) <- parameter_names
  par[names(fixed)] <- fixed # exactly as given, not round-tripped
  log_scale <- n * (log(scale[1]) + log(scale[2]))
  loglik <- best$state$loglik$loglik - log_scale
  cov_theta <- theta_vcov(-best$state$loglik$hessian, best$theta, model)
  list_fit <- list(
    coefficients = par,
    vcov = parameter_vcov(cov_theta, best$theta, model, par),
    theta_vcov = cov_theta,
    vprior = packed_matrix(par_to_vprior(theta_to_par(best$theta)) *
      c(scale[1] * scale[1], scale[1] * scale[2], scale[2] * scale[2])),
    sigma = packed_matrix(sigma),
    loglik = loglik,
    penalized_loglik = -best$value - log_scale,
    nullweight = model$nullweight,
    fixed = fixed,
    n = n,
    convergence = best$convergence,
    message = best$message
  )
  structure(list_fit, class = "dorvane_fit")
}

# Which free parameters ended at the lower and at the upper bound of the
# box (in theta).
at_bounds <- function(theta, model) {
  tol <- 1e-6
  list(lower = model$free & theta <= model$box$lower + tol, upper = model$free & theta >= model$box$upper - tol)
}

# Which estimates have a standard error: free and off their bounds.
estimable <- function(theta, model) {
  at <- at_bounds(theta, model)
  model$free & !at$lower & !at$upper
}

# The covariance of theta (log and atanh scales: the same in any units) of
# the estimable parameters, from the observed information; NULL where the
# information is not positive definite.
theta_vcov <- function(information, theta, model) {
  ok <- estimable(theta, model)
  if (!any(ok)) return(NULL)
  info <- information[ok, ok, drop = FALSE]
  cov <- tryCatch(chol2inv(chol((info + t(info)) / 2)), error = function(e) NULL)
  if (is.null(cov) || !all(is.finite(cov))) return(NULL)
  dimnames(cov) <- list(theta_names[ok], theta_names[ok])
  cov
}

theta_names <- c("logit(p)", "log(v11)", "atanh(rho)", "log(v22)")

# The covariance of the estimable parameters themselves, by the delta
# method from theta's covariance `cov` (d par / d theta in the data's
# units).
parameter_vcov <- function(cov, theta, model, par) {
  if (is.null(cov)) return(NULL)
  ok <- estimable(theta, model)
  jac <- par_jacobian(unname(par))[ok]
  cov <- cov * outer(jac, jac)
  dimnames(cov) <- list(parameter_names[ok], parameter_names[ok])
  cov
}

# The means of z1^2, z1*z2, z2^2, which are finite only if every
# observation is finite and small enough to square; if not, the full check
# names the first offending observation.
finite_moments <- function(moments, d) {
  if (!all(is.finite(moments))) {
    check_all_finite(d)
    stop_arg("w1", "is too large next to `sigma` to fit (more than 1e150 noise standard deviations)")
  }
  moments
}

# Bounds in standard units: p in [1e-6, 1 - 1e-6], |rho| <= 0.999, and each
# prior variance between 1e-6 times the smaller of its noise (1) and data
# variances and 1e6 times the larger. `moments` are the means of z1^2,
# z1*z2, z2^2.
parameter_box <- function(moments) {
  m1 <- moments[1]
  m2 <- moments[3]
  lo <- c(1e-6, 1e-6 * min(1, m1), -0.999, 1e-6 * min(1, m2))
  hi <- c(1 - 1e-6, 1e6 * max(1, m1), 0.999, 1e6 * max(1, m2))
  lo[c(2, 4)] <- pmax(lo[c(2, 4)], 1e-12)
  list(lower = par_to_theta(lo), upper = par_to_theta(hi))
}

# Moment starts: E[z z'] - Sigma estimates p V; for each p take V from it,
# with variances floored at a tenth of the noise and the correlation
# clipped to [-0.9, 0.9]. Fixed parameters take their values.
moment_starts <- function(moments, starts, model) {
  sigma <- model$sigma
  box <- model$box
  m <- moments - sigma
  rho <- if (m[1] > 0 && m[3] > 0) max(-0.9, min(0.9, m[2] / sqrt(m[1] * m[3]))) else 0
  lapply(starts, function(p) {
    par <- c(p, max(m[1] / p, 0.1 * sigma[1]), rho, max(m[3] / p, 0.1 * sigma[3]))
    theta <- pmin(pmax(par_to_theta(par), box$lower), box$upper)
    ifelse(model$free, theta, model$fixed_theta)
  })
}

# One start on data of its own (the subsample), serially: a job for a
# worker, so the starts run side by side.
optimise_on <- function(theta0, data, scale, chunk_size, model, control) {
  evaluator <- new_evaluator(data, scale, model$sigma, 1L, chunk_size)
  on.exit(evaluator$close())
  try_optimise(theta0, evaluator, model, control)
}

# A start whose run fails (a non-finite likelihood on the way, say) drops
# out of the comparison instead of ending the fit.
try_optimise <- function(theta0, evaluator, model, control) {
  tryCatch(optimise_prior(theta0, evaluator, model, control), error = function(e) {
    list(theta = theta0, value = Inf, loglik = -Inf, convergence = NA_integer_,
      message = conditionMessage(e), iterations = NA_integer_, evaluations = NA_integer_)
  })
}

# One Newton run from theta0 over the evaluator's data (standard units).
optimise_prior <- function(theta0, evaluator, model, control) {
  objective <- function(theta) {
    par <- theta_to_par(theta)
    objective_derivatives(evaluator$evaluate(par), par, model$sigma, evaluator$n, model$nullweight)
  }
  lower <- ifelse(model$free, model$box$lower, -Inf)
  upper <- ifelse(model$free, model$box$upper, Inf)
  res <- newton_optimise(theta0, model$free, objective, lower, upper, control)
  res$loglik <- res$state$loglik$loglik
  res
}
