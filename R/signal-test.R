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
#' @param fit A [dorvane_fit()] result of the normal prior (it need not
#'   keep its data: the statistic comes from the fit itself).
#' @param B Number of bootstrap data sets.
#' @param cores Worker processes of the test's own over which the
#'   bootstrap fits are spread; by default they run as futures under the
#'   plan in use ([future::plan()]: sequential unless the user set one),
#'   with progress through progressr.
#' @param seed If not `NULL`, the seed of the replicates' random-number
#'   streams (parallel-safe streams, one per replicate, as
#'   `future.apply`'s `future.seed` makes them): the same seed gives the
#'   same result under any plan and any `cores`, and the session's own
#'   random stream is left as it was. `NULL` draws the seed from the
#'   session's stream.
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
  if (is.null(fit$null_loglik)) stop_arg("fit", "lacks the log-likelihood of pure noise (null_loglik): refit it")
  B <- check_whole(B, "B")
  cores <- check_workers(cores, NULL)
  sigma <- packed(fit$sigma)
  # The fit's own settings (its starts and chunk size among them).
  settings <- list(sigma = sigma, nullweight = fit$nullweight, fixed = fit$fixed, control = fit$control,
    prior = fit$prior)
  observed <- signal_evidence(fit)
  seed <- check_bootstrap_seed(seed)
  boot <- unlist(run_refits(seq_len(B), bootstrap_statistic, n = fit$n, settings = settings,
    cores = cores, seed = seed))
  bootstrap_result(observed, boot, B, "Parametric bootstrap likelihood-ratio test of no signal (p = 0)",
    deparse1(fit$call %||% quote(fit)), alternative = "some pairs carry signal (p > 0)")
}

# What the parametric bootstrap tests share (this one and
# dorvane_prior_test()): the seed of the replicates' streams (TRUE: drawn
# from the session's), and the result, whose p-value counts the observed
# statistic among the B bootstrap ones.
check_bootstrap_seed <- function(seed) {
  if (is.null(seed)) TRUE else as.integer(round(check_finite(seed, "seed", 1L)))
}

bootstrap_result <- function(observed, boot, B, method, data_name, alternative = NULL) {
  structure(c(
    list(statistic = c(LR = observed), parameter = c(B = B), p.value = (1 + sum(boot >= observed)) / (B + 1),
      method = method, data.name = data_name),
    if (!is.null(alternative)) list(alternative = alternative),
    list(boot = boot)
  ), class = "htest")
}

# One bootstrap data set under the null, fitted as the data were.
bootstrap_statistic <- function(b, n, settings) {
  d <- dorvane_simulate(n, 0, c(0, 0, 0), settings$sigma)
  refit <- suppressWarnings(do.call(dorvane_fit, c(list(d[c("w1", "w2")]), settings, keep_data = FALSE)))
  signal_evidence(refit)
}
