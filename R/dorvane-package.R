#' dorvane: a bivariate spike-and-slab mixture for paired estimates
#'
#' Each pair \eqn{w = (w1, w2)} is Gaussian noise with known covariance
#' \eqn{\Sigma} plus, with prior probability \eqn{p}, a signal drawn from
#' \eqn{N(0, V)}; otherwise the signal is zero. Fit \eqn{p} and \eqn{V} with
#' [dorvane_fit()], then read the posterior with [predict.dorvane_fit()] or
#' [dorvane_posterior()]. The low-level functions [dorvane_negloglik()],
#' [dorvane_odds()] and [dorvane_postmean()] call the compiled routines
#' directly. In every function `v11` and `s11` are the variances of `w1`.
#'
#' @keywords internal
#' @useDynLib dorvane
#' @importFrom stats coef logLik nobs predict
"_PACKAGE"
