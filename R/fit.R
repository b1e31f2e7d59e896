#' Fit the prior by maximum likelihood
#'
#' Estimates the probability of signal \eqn{p} and the prior covariance
#' \eqn{V} (as `v11`, `rho`, `v22`) of the mixture
#' \eqn{(1 - p) N(0, \Sigma) + p N(0, V + \Sigma)}, with \eqn{\Sigma} known.
#'
#' The likelihood comes from the compiled routine and its gradient from the
#' posterior probabilities of signal (the odds routine), so each step costs
#' one pass of each routine over the data. L-BFGS-B works on
#' `(logit p, log v11, atanh rho, log v22)` within bounds that keep
#' \eqn{V} positive definite and \eqn{p} inside (0, 1). Several starts are
#' taken from the second moments of the data (\eqn{E[w w'] = p V + \Sigma})
#' at different \eqn{p}; on large data they are compared on an evenly spaced
#' subsample (to optim's default tolerance) and the best is refined on all
#' the data.
#'
#' The data are checked once and then evaluated in chunks of
#' `chunk_size` observations, so no call copies the whole data at once.
#' With `cores > 1` the work is spread over forked processes that live for
#' the whole fit: each builds its share of the chunks and evaluates them,
#' and on large data the starts are compared side by side (on platforms
#' without fork everything is serial). The chunks and their order of
#' summation do not depend on `cores`, so the result is the same as with
#' `cores = 1`.
#'
#' @param w1,w2 The pairs: two numeric vectors of equal length, or a
#'   two-column matrix or data frame as `w1` (columns `w1` and `w2` if so
#'   named, otherwise the first two) with `w2` left `NULL`. Every value must
#'   be finite.
#' @param sigma The noise covariance: a symmetric positive definite 2 x 2
#'   matrix or `c(s11, s12, s22)`, with `s11` the noise variance of `w1`.
#' @param se1,se2 Standard errors of the estimates `w1`, `w2` (then the
#'   estimates \eqn{b_1, b_2}{b1, b2}), one positive finite number per pair,
#'   instead of `sigma`; see "Estimates with standard errors".
#' @param cor The correlation of the two estimates' noise, the same for
#'   every pair, inside (-1, 1); used with `se1`, `se2`.
#' @param id Ids of the pairs, kept by [predict()] and
#'   [dorvane_discoveries()] as the table's first column: the name of a
#'   column of `w1` (a data frame) or one id per pair. Row names of `w1` (or
#'   names of a vector `w1`), when unique, are kept as row names in any case.
#' @param cores Number of processes for each likelihood evaluation.
#' @param chunk_size Observations per chunk.
#' @param starts Prior probabilities from which to start, each with the
#'   moment estimate of \eqn{V} that goes with it.
#' @param control Passed on to [stats::optim()] (method L-BFGS-B).
#' @param keep_data Keep the data in the fit, for [predict()] and [plot()]
#'   without new data.
#' @return An object of class `dorvane_fit`: a list with `coefficients`
#'   (named `p`, `v11`, `rho`, `v22`), `vprior` (V as a 2 x 2 matrix),
#'   `sigma` (a 2 x 2 matrix), `loglik`, `n`, `convergence` (optim's code,
#'   0 when converged), `message`, `counts`, `starts` (the log-likelihood
#'   reached from each start) and, if kept, `data`.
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
#' @seealso [predict.dorvane_fit()], [plot.dorvane_fit()],
#'   [dorvane_posterior()].
#' @examples
#' path <- system.file("extdata", "pairs.csv", package = "dorvane")
#' d <- read.csv(path)
#' fit <- dorvane_fit(d$w1, d$w2, sigma = c(1, 0.3, 1.5))
#' fit
#' head(predict(fit))
#' AIC(fit)
#' @export
dorvane_fit <- function(w1, w2 = NULL, sigma, cores = 1L, chunk_size = default_chunk_size,
                        starts = c(0.05, 0.2, 0.5, 0.9), control = list(),
                        keep_data = TRUE, se1 = NULL, se2 = NULL, cor = 0, id = NULL) {
  input <- fit_input(w1, w2, if (!missing(sigma)) sigma, se1, se2, cor, id)
  d <- input$d
  sigma <- input$sigma
  cores <- check_whole(cores, "cores")
  chunk_size <- check_whole(chunk_size, "chunk_size")
  starts <- check_numeric(starts, "starts")
  if (!length(starts) || any(!is.finite(starts) | starts <= 0 | starts >= 1)) {
    stop_arg("starts", "must be probabilities inside (0, 1)")
  }
  if (!is.list(control)) stop_arg("control", "must be a list")
  n <- length(d$w1)
  if (n < 2L) stop_arg("w1", "must hold at least 2 observations, not ", n)

  # One evaluator (and one set of workers) serves the whole fit. Building
  # its chunks also sums the products that check the data and give the
  # moments.
  engine <- new_evaluator(d, sigma, cores, chunk_size)
  on.exit(engine$close(), add = TRUE)
  moments <- finite_moments(engine$moments, d)
  box <- parameter_box(moments, sigma)
  start_pars <- moment_starts(moments, sigma, starts, box)
  # Compare the starts on an evenly spaced subsample when the data are
  # large, each start on its own worker; otherwise on all the data.
  sub_n <- 10000L
  large <- n > 4L * sub_n
  if (large) {
    idx <- unique(round(seq(1, n, length.out = sub_n)))
    sub <- list(w1 = d$w1[idx], w2 = d$w2[idx])
    # The starts only need ranking: optim's default tolerance.
    start_control <- utils::modifyList(control, list(factr = 1e7))
    trials <- engine$map(start_pars, optimise_on, data = sub, sigma = sigma,
      chunk_size = chunk_size, box = box, control = start_control)
  } else {
    trials <- lapply(start_pars, try_optimise, evaluator = engine, box = box, control = control)
  }
  start_loglik <- vapply(trials, function(t) -t$value, double(1))
  if (all(start_loglik == -Inf)) {
    stop("the likelihood could not be maximised from any start: ", trials[[1]]$message, call. = FALSE)
  }
  best <- trials[[which.max(start_loglik)]]
  if (large) best <- optimise_prior(best$theta, engine, box, control)
  engine$close()

  par <- theta_to_par(best$theta)
  names(par) <- c("p", "v11", "rho", "v22")
  vprior <- par_to_vprior(par)
  structure(list(
    coefficients = par,
    vprior = packed_matrix(vprior),
    sigma = packed_matrix(sigma),
    loglik = -best$value,
    n = n,
    convergence = best$convergence,
    message = best$message,
    counts = best$counts,
    starts = data.frame(p = starts, loglik = start_loglik),
    data = if (keep_data) d,
    cores = cores,
    chunk_size = chunk_size,
    call = match.call(),
    per_pair_se = !is.null(input$se),
    se = if (keep_data) input$se,
    ids = if (keep_data) input$ids
  ), class = "dorvane_fit")
}

# The means of w1^2, w1*w2, w2^2, which are finite only if every
# observation is finite and small enough to square; if not, the full check
# names the first offending observation.
finite_moments <- function(moments, d) {
  if (!all(is.finite(moments))) {
    check_all_finite(d)
    stop_arg("w1", "is too large to fit (rescale the data and sigma)")
  }
  moments
}

# Bounds: p in [1e-6, 1 - 1e-6], |rho| <= 0.999, and each prior variance
# between 1e-6 times the smaller of its noise and data variances and 1e6
# times the larger. `moments` are the means of w1^2, w1*w2, w2^2.
parameter_box <- function(moments, sigma) {
  m1 <- moments[1]
  m2 <- moments[3]
  lo <- c(1e-6, 1e-6 * min(sigma[1], m1), -0.999, 1e-6 * min(sigma[3], m2))
  hi <- c(1 - 1e-6, 1e6 * max(sigma[1], m1), 0.999, 1e6 * max(sigma[3], m2))
  lo[c(2, 4)] <- pmax(lo[c(2, 4)], .Machine$double.xmin * 1e10)
  list(lower = par_to_theta(lo), upper = par_to_theta(hi))
}

# Moment starts: E[w w'] - Sigma estimates p V; for each p take V from it,
# with variances floored at a tenth of the noise and the correlation
# clipped to [-0.9, 0.9].
moment_starts <- function(moments, sigma, starts, box) {
  m <- moments - sigma
  rho <- if (m[1] > 0 && m[3] > 0) max(-0.9, min(0.9, m[2] / sqrt(m[1] * m[3]))) else 0
  lapply(starts, function(p) {
    par <- c(p, max(m[1] / p, 0.1 * sigma[1]), rho, max(m[3] / p, 0.1 * sigma[3]))
    pmin(pmax(par_to_theta(par), box$lower), box$upper)
  })
}

# One start on data of its own (the subsample), serially: a job for a
# worker, so the starts run side by side.
optimise_on <- function(theta0, data, sigma, chunk_size, box, control) {
  evaluator <- new_evaluator(data, sigma, 1L, chunk_size)
  on.exit(evaluator$close())
  try_optimise(theta0, evaluator, box, control)
}

# A start whose run fails (a non-finite likelihood on the way, say) drops
# out of the comparison instead of ending the fit.
try_optimise <- function(theta0, evaluator, box, control) {
  tryCatch(optimise_prior(theta0, evaluator, box, control), error = function(e) {
    list(theta = theta0, value = Inf, convergence = NA_integer_,
      message = conditionMessage(e), counts = c(`function` = NA_integer_, gradient = NA_integer_))
  })
}

# One L-BFGS-B run from theta0. The value and gradient are computed
# together and cached, since optim asks for both at each point.
optimise_prior <- function(theta0, evaluator, box, control) {
  cache <- new.env(parent = emptyenv())
  evaluate <- function(theta) {
    if (!identical(cache$theta, theta)) {
      par <- theta_to_par(theta)
      res <- evaluator$evaluate(par)
      cache$theta <- theta
      cache$value <- res$value
      cache$gradient <- res$gradient * par_jacobian(par)
    }
    cache
  }
  ctrl <- utils::modifyList(list(fnscale = evaluator$n, factr = 1000, maxit = 500), control)
  run <- function(theta) {
    stats::optim(theta, function(th) evaluate(th)$value,
      function(th) evaluate(th)$gradient,
      method = "L-BFGS-B", lower = box$lower, upper = box$upper, control = ctrl
    )
  }
  res <- run(theta0)
  counts <- res$counts
  # A line search that stalls (code 52) is usually rounding noise next to
  # the optimum; a fresh start from there, with no curvature history,
  # either confirms convergence or moves on.
  for (retry in 1:2) {
    if (res$convergence != 52L) break
    res <- run(res$par)
    counts <- counts + res$counts
  }
  list(theta = res$par, value = res$value, convergence = res$convergence,
    message = res$message, counts = counts)
}
