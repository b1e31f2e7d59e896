#' Weighted posterior mean of the signal
#'
#' Given signal, the signal pair has posterior mean \eqn{K w}{K w} with gain
#' \deqn{K = (V^{-1} + \Sigma^{-1})^{-1} \Sigma^{-1}}{K = (V^-1 + Sigma^-1)^-1 Sigma^-1}
#' where \eqn{V}{V} is the prior and \eqn{\Sigma}{Sigma} the noise covariance. This returns
#' `weight` times that mean, through the compiled posterior-mean routine.
#' With the posterior probabilities of [dorvane_odds()] as weights it is the
#' posterior mean under the mixture; with weight 1, the mean given signal.
#'
#' @param w1,w2 Numeric vectors of equal length, the two estimates of each
#'   pair, finite (`NA`, `NaN` and `Inf` are errors naming the first).
#' @param vprior The prior covariance: a positive definite 2 x 2 matrix or
#'   `c(v11, v12, v22)` (the gain is formed through its inverse).
#' @param sigma The noise covariance: a positive definite 2 x 2 matrix or
#'   `c(s11, s12, s22)`.
#' @param weight One number for every pair, or one per pair, finite.
#' @return A two-column matrix with columns `mean1` and `mean2`.
#' @examples
#' w1 <- c(0, 2, 6); w2 <- c(0, 0, 3)
#' v <- c(4, 1.5, 1.5); s <- c(1, 0.3, 1.5)
#' prob <- dorvane_odds(w1, w2, v, s, p = 0.2)$prob
#' dorvane_postmean(w1, w2, v, s, weight = prob)
#' @export
dorvane_postmean <- function(w1, w2, vprior, sigma, weight = 1) {
  check_given(c("w1", "w2", "vprior", "sigma"))
  d <- check_finite_pair(w1, w2)
  vprior <- check_covariance(vprior, "vprior")
  sigma <- check_covariance(sigma, "sigma")
  weight <- check_weight(weight, length(d$w1))
  res <- module_postmean(d$w1, d$w2, vprior, sigma, weight)
  cbind(mean1 = res$mean1, mean2 = res$mean2)
}
