#' Negative log-likelihood of the mixture
#'
#' Evaluates
#' \deqn{-\sum_i \log\{(1 - p) \phi_\Sigma(w_i) + p \phi_{V + \Sigma}(w_i)\}}{-sum_i log((1 - p) phi_Sigma(w_i) + p phi_(V+Sigma)(w_i))}
#' for pairs \eqn{w_i = (w1_i, w2_i)}{w_i = (w1_i, w2_i)} through the
#' compiled likelihood routine, in one call. Here \eqn{\phi_M}{phi_M} is the
#' bivariate normal density with mean zero and covariance \eqn{M}{M}, and
#' \eqn{V}{V} is the prior covariance that `par` describes.
#'
#' `v11` and `s11` are the variances of `w1`, `v22` and `s22` those of `w2`,
#' as everywhere in the package.
#'
#' @param par The prior as `c(p, v11, rho, v22)`: the probability of signal
#'   in \[0, 1\], the two prior variances (positive) and the prior correlation
#'   in (-1, 1).
#' @param sigma The noise covariance \eqn{\Sigma}{Sigma}: a symmetric positive
#'   definite 2 x 2 matrix or the packed triple `c(s11, s12, s22)`.
#' @param w1,w2 Numeric vectors of equal length, the two estimates of each
#'   pair. Integers are converted to double. Every value must be finite
#'   (`NA`, `NaN` and `Inf` are errors naming the first); an observation
#'   whose mixture density underflows contributes through the log domain.
#' @return One number, the negative log-likelihood (`-0` for no
#'   observations).
#' @seealso [dorvane_fit()], which minimises it.
#' @examples
#' dorvane_negloglik(c(0.2, 4, 0.6, 1.5), c(1, 0.3, 1.5),
#'   w1 = c(0.3, 2.5, -4), w2 = c(-0.1, 1.9, -3.1))
#' @export
dorvane_negloglik <- function(par, sigma, w1, w2) {
  check_given(c("par", "sigma", "w1", "w2"))
  par <- check_par(par)
  sigma <- check_covariance(sigma, "sigma")
  d <- check_finite_pair(w1, w2)
  module_negloglik(par, sigma, d$w1, d$w2)
}
