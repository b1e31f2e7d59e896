#' Posterior summaries for each pair
#'
#' Under the fitted prior, for each pair: the posterior probability and odds
#' of signal, the mixture posterior mean of the signal, the local false
#' discovery rate, and per coordinate the posterior standard deviation and
#' the local false sign rate.
#'
#' Given signal, the signal pair is \eqn{N(K w, C)} with
#' \eqn{C = (V^{-1} + \Sigma^{-1})^{-1}} and \eqn{K = C \Sigma^{-1}}; with
#' probability `lfdr` it is exactly zero. Writing \eqn{m_j} for the mean given
#' signal and `prob` for the probability of signal, the columns are
#' \describe{
#'   \item{`prob`, `odds`}{from [dorvane_odds()];}
#'   \item{`mean1`, `mean2`}{`prob` * \eqn{m_j}, from [dorvane_postmean()]
#'     with `prob` as the weights;}
#'   \item{`lfdr`}{\eqn{1 - }`prob`, computed as `1 / (1 + odds)` so that
#'     small values keep their precision;}
#'   \item{`sd1`, `sd2`}{\eqn{\sqrt{prob\, C_{jj} + prob\, (1 - prob)\, m_j^2}},
#'     the standard deviation of the mixture;}
#'   \item{`lfsr1`, `lfsr2`}{\eqn{\min(P(\theta_j \ge 0), P(\theta_j \le 0))}
#'     given the data: the probability that the signal is zero or has the
#'     sign opposite to the mean, `lfdr` + `prob` *
#'     \eqn{\Phi(-|m_j| / \sqrt{C_{jj}})}. A mean of exactly zero gives
#'     `lfdr` + `prob` / 2.}
#' }
#' Pairs with non-finite values give `NaN` (or `NA`) in their row only.
#'
#' @param fit A [dorvane_fit()] result.
#' @param w1,w2 The pairs, as for [dorvane_fit()]: two vectors, or a
#'   two-column matrix or data frame as `w1`.
#' @return A data frame with one row per pair and columns `prob`, `odds`,
#'   `mean1`, `mean2`, `lfdr`, `sd1`, `sd2`, `lfsr1`, `lfsr2`.
#' @examples
#' fit <- dorvane_fit(read.csv(system.file("extdata", "pairs.csv",
#'   package = "dorvane")), sigma = c(1, 0.3, 1.5))
#' dorvane_posterior(fit, c(0, 1, 5), c(0, -1, 4))
#' @export
dorvane_posterior <- function(fit, w1, w2 = NULL) {
  check_given(c("fit", "w1"))
  fit <- check_fit(fit)
  d <- as_pair(w1, w2)
  posterior_table(d, coef(fit), packed(fit$vprior), packed(fit$sigma))
}

#' @rdname dorvane_posterior
#' @param object A [dorvane_fit()] result.
#' @param newdata New pairs as a two-column matrix or data frame, or `NULL`
#'   for the data of the fit.
#' @param ... Not used.
#' @export
predict.dorvane_fit <- function(object, newdata = NULL, ...) {
  object <- check_fit(object, "object")
  if (is.null(newdata)) {
    if (is.null(object$data)) stop_arg("newdata", "must be given: the fit kept no data")
    return(posterior_table(object$data, coef(object), packed(object$vprior), packed(object$sigma)))
  }
  if (!is.matrix(newdata) && !is.list(newdata)) {
    stop_arg("newdata", "must be a two-column matrix or data frame, not ", class(newdata)[1])
  }
  d <- as_pair(newdata, NULL, "newdata")
  posterior_table(d, coef(object), packed(object$vprior), packed(object$sigma))
}
