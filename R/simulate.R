#' Simulate pairs from the model
#'
#' Draws `n` pairs from the mixture: each carries, with probability `p`, a
#' signal from \eqn{N(0, V)}{N(0, V)} and always noise from
#' \eqn{N(0, \Sigma)}{N(0, Sigma)}. The true signal is returned beside the
#' data, so simulation studies can count false discoveries and wrong signs.
#'
#' @param n Number of pairs.
#' @param p Probability of signal, in \[0, 1\].
#' @param vprior The signal covariance \eqn{V}{V}: a symmetric positive
#'   semi-definite 2 x 2 matrix or `c(v11, v12, v22)`.
#' @param sigma The noise covariance: a positive definite 2 x 2 matrix or
#'   `c(s11, s12, s22)`.
#' @param seed If not `NULL`, passed to [set.seed()] first.
#' @return A data frame with columns `w1`, `w2` (the data), `signal`
#'   (whether the pair carries signal) and `theta1`, `theta2` (the signal,
#'   zero where there is none).
#' @seealso [simulate.dorvane_fit()] to simulate from a fitted prior.
#' @examples
#' d <- dorvane_simulate(1000, p = 0.2, vprior = c(4, 1.2, 1),
#'   sigma = c(1, 0.3, 1.5), seed = 1)
#' mean(d$signal)
#' fit <- dorvane_fit(d, sigma = c(1, 0.3, 1.5), prior = "normal")
#' @export
dorvane_simulate <- function(n, p, vprior, sigma, seed = NULL) {
  check_given(c("n", "p", "vprior", "sigma"))
  n <- check_scalar(n, "n", "count")
  p <- check_probability(p, "p")
  vprior <- check_covariance(vprior, "vprior", "psd", for_module = FALSE)
  sigma <- check_covariance(sigma, "sigma", for_module = FALSE)
  if (!is.null(seed)) set.seed(seed)
  normal_draws(n, p, vprior, sigma)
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
#'   [dorvane_fit()] takes as they are (with the fit's `cor`). The data's
#'   columns carry the fit's names for them: its coordinates (those of a
#'   named table given as `w1`) and, for a fit to the columns of `data`,
#'   those columns' names, so `dorvane_fit(data = sims[[1]], ...)` takes
#'   them with the same arguments.
#' @examples
#' fit <- dorvane_fit(dorvane_simulate(1000, 0.2, c(4, 1.2, 1), c(1, 0.3, 1.5),
#'   seed = 1), sigma = c(1, 0.3, 1.5), prior = "normal")
#' sims <- simulate(fit, nsim = 2, seed = 2)
#' coef(dorvane_fit(sims[[1]], sigma = c(1, 0.3, 1.5), prior = "normal"))
#' @importFrom stats simulate
#' @export
simulate.dorvane_fit <- function(object, nsim = 1, seed = NULL, ...) {
  fit <- check_fit(object, "object")
  family <- fit_family(fit)
  if (is.null(family$simulate)) stop_arg("object", "is a fit with the ", family$name, " prior, which cannot simulate")
  nsim <- check_whole(nsim, "nsim")
  per_pair <- isTRUE(fit$per_pair_se)
  if (per_pair && is.null(fit$se)) {
    stop_arg("object", "must keep its standard errors (keep_data = TRUE) to simulate estimates")
  }
  if (!is.null(seed)) set.seed(seed)
  lapply(seq_len(nsim), function(k) {
    z <- family$simulate(fit, fit$n)
    with_data_names(if (per_pair) on_estimate_scale(z, fit$se) else z, fit)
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

# A simulated data set with its data columns named as the fit's: the
# coordinates, and the standard errors' columns of a fit to `data` (one
# column where both coordinates shared it).
with_data_names <- function(sim, fit) {
  data_cols <- intersect(c("w1", "w2", "b1", "b2", "se1", "se2"), names(sim))
  given <- c(fit_coordinates(fit), fit$columns[c("se1", "se2")])
  given <- given[seq_along(data_cols)]
  names(sim)[seq_along(data_cols)] <- ifelse(is.na(given), data_cols, given)
  sim[!duplicated(names(sim))]
}
