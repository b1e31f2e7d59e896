# The parametric bootstrap test for any signal (p = 0).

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
#' d <- dorvane_simulate(1000, 0.1, c(4, 1.2, 1), c(1, 0.3, 1.5), seed = 1)
#' fit <- dorvane_fit(d, sigma = c(1, 0.3, 1.5), prior = "normal")
#' dorvane_signal_test(fit, B = 19, seed = 1)
#' @export
dorvane_signal_test <- function(fit, B = 200L, cores = 1L, seed = NULL) {
  check_given("fit")
  fit <- check_fit(fit)
  require_method(fit, "signal_test", "fit")
  if (is.null(fit$data)) stop_arg("fit", "must keep its data (keep_data = TRUE)")
  B <- check_whole(B, "B")
  cores <- check_workers(cores, NULL)
  sigma <- packed(fit$sigma)
  # The fit's own settings (its starts and chunk size among them).
  settings <- list(sigma = sigma, nullweight = fit$nullweight, fixed = fit$fixed, control = fit$control,
    prior = fit$prior)
  observed <- signal_statistic(fit, fit$data, sigma, fit$chunk_size)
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
  signal_statistic(refit, d, settings$sigma, settings$control$chunk_size)
}

# Twice the gain of a fit's log-likelihood over that of its data under
# pure noise (the normal likelihood at p = 0, whatever the fit's family).
# Not clipped at 0: on noise the fit often ends with p at its
# bound, a gain near 0 of either sign, and clipping would make those ties.
signal_statistic <- function(fit, d, sigma, chunk_size) {
  units <- standard_units(sigma)
  engine <- new_evaluator(d, units$scale, units$sigma, 1L, chunk_size)
  on.exit(engine$close())
  null_loglik <- -engine$evaluate(c(0, 1, 0, 1))[["value"]] - units$loglik_shift(fit$n)
  2 * (fit$loglik - null_loglik)
}
