#' Posterior odds and probability of signal
#'
#' For each pair, the posterior odds that it carries signal,
#' \deqn{\frac{p \phi_{V+\Sigma}(w)}{(1 - p) \phi_\Sigma(w)}}{p phi_(V+Sigma)(w) / ((1 - p) phi_Sigma(w))}
#' where \eqn{\phi_M}{phi_M} is the bivariate normal density with mean zero
#' and covariance \eqn{M}{M}, and the matching probability
#' odds / (1 + odds), through the compiled odds routine.
#'
#' @param w1,w2 Numeric vectors of equal length, finite (`NA`, `NaN` and
#'   `Inf` are errors naming the first). An overflowing square is capped
#'   like any other large exponent (probability 1).
#' @param vprior The prior covariance \eqn{V}{V}: a symmetric positive
#'   semi-definite 2 x 2 matrix or the packed triple `c(v11, v12, v22)` (the
#'   covariance, not a correlation).
#' @param sigma The noise covariance: a positive definite 2 x 2 matrix or
#'   `c(s11, s12, s22)`.
#' @param p The prior probability of signal, in \[0, 1).
#' @return A data frame with columns `prob` and `odds`, one row per pair.
#'   The exponent is capped at 700, so very strong evidence saturates:
#'   `prob` is then 1 and `odds` large or `Inf`.
#' @examples
#' dorvane_odds(c(0, 2, 6), c(0, 0, 3), vprior = c(4, 1.5, 1.5),
#'   sigma = c(1, 0.3, 1.5), p = 0.2)
#' @export
dorvane_odds <- function(w1, w2, vprior, sigma, p) {
  check_given(c("w1", "w2", "vprior", "sigma", "p"))
  d <- check_finite_pair(w1, w2)
  vprior <- check_covariance(vprior, "vprior", "psd")
  sigma <- check_covariance(sigma, "sigma")
  p <- check_probability(p, "p")
  if (p == 1) stop_arg("p", "must be below 1 (the odds are infinite at p = 1)")
  res <- module_odds(d$w1, d$w2, vprior, sigma, p)
  data.frame(prob = res$prob, odds = res$odds)
}
