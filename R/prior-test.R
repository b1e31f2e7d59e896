# The parametric bootstrap comparison of two priors on the same data.

#' Test one prior against another
#'
#' Tests whether the data call for the prior of `fit1` (by default the
#' mixture) over that of `fit0` (typically the normal prior, one
#' bivariate normal V). The two families are not nested (the mixture's
#' grid holds the normal prior's shape only at its own scales), so the
#' likelihood ratio has no \eqn{\chi^2}{chi-squared} reference and
#' [anova.dorvane_fit()] does not apply. Its null distribution is found
#' by a parametric bootstrap: `B` data sets of the fit's size are drawn
#' from `fit0` as fitted ([simulate.dorvane_fit()]: the same noise, and
#' the same standard errors for estimates with their own), and both
#' priors are fitted to each as the data were (the same `nullweight`,
#' `fixed`, `effect_scale`, control settings, and noise correlation given
#' or estimated). The p-value is the share of bootstrap statistics at
#' least as large as the observed one, counting the observed one:
#' (1 + #) / (B + 1).
#'
#' The statistic is twice the gain of `fit1`'s log-likelihood over
#' `fit0`'s (both in the data's units, as [logLik.dorvane_fit()] gives
#' them; not clipped at 0). A small p-value says the data depart from
#' `fit0`'s prior in a way `fit1`'s captures; the error rates of a fit
#' whose prior the data reject are not to be trusted. A large one says
#' the simpler prior is enough: its full inference toolkit
#' ([confint.dorvane_fit()], [anova.dorvane_fit()], ...) then applies.
#' Each replicate fits both priors, so the test costs `B` times the two
#' fits; spread it over workers with `cores` or a [future::plan()].
#'
#' @param fit0 The null's [dorvane_fit()] result, whose prior can
#'   simulate (both priors can).
#' @param fit1 The alternative's, fitted to the same data.
#' @param B Number of bootstrap data sets.
#' @param cores,seed As for [dorvane_signal_test()]: worker processes of
#'   the test's own (by default the replicates run as futures under the
#'   plan in use, with progress through progressr), and the seed of the
#'   replicates' parallel-safe random-number streams (the same seed, the
#'   same result under any plan).
#' @return An object of class `htest`, with the statistic, the p-value,
#'   `B` and the bootstrap statistics in `boot`.
#' @seealso [stats::AIC()] for a quick comparison without refits.
#' @examples
#' d <- dorvane_simulate(1000, 0.1, c(4, 1.2, 1), c(1, 0.3, 1.5), seed = 1)
#' normal <- dorvane_fit(d, sigma = c(1, 0.3, 1.5), prior = "normal")
#' mixture <- dorvane_fit(d, sigma = c(1, 0.3, 1.5))
#' dorvane_prior_test(normal, mixture, B = 9, seed = 1)
#' @export
dorvane_prior_test <- function(fit0, fit1, B = 100L, cores = 1L, seed = NULL) {
  check_given(c("fit0", "fit1"))
  fit0 <- check_fit(fit0, "fit0")
  fit1 <- check_fit(fit1, "fit1")
  if (identical(fit0$prior, fit1$prior)) {
    stop_arg("fit1", "has the same prior as `fit0` (", fit0$prior, "): compare fits of one prior with anova()")
  }
  check_same_data(fit0, fit1)
  if (isTRUE(fit0$per_pair_se) && is.null(fit0$se)) {
    stop_arg("fit0", "must keep its standard errors (keep_data = TRUE) to draw estimates like them")
  }
  B <- check_whole(B, "B")
  cores <- check_workers(cores, NULL)
  seed <- check_bootstrap_seed(seed)
  fits <- list(portable_fit(fit0), portable_fit(fit1))
  boot <- unlist(run_refits(seq_len(B), prior_test_replicate, fits = fits, cores = cores, seed = seed))
  bootstrap_result(prior_gain(fit0, fit1), boot, B,
    sprintf("Parametric bootstrap likelihood-ratio test of the %s prior against the %s prior", fit0$prior, fit1$prior),
    paste(deparse1(fit0$call %||% quote(fit0)), "against", deparse1(fit1$call %||% quote(fit1))))
}

prior_gain <- function(fit0, fit1) 2 * (fit1$loglik - fit0$loglik)

# Fits to the same data: the same pairs (where both kept them), their
# number and the noise.
check_same_data <- function(fit0, fit1) {
  same <- fit0$n == fit1$n && isTRUE(all.equal(fit0$sigma, fit1$sigma, tolerance = 0)) &&
    identical(isTRUE(fit0$per_pair_se), isTRUE(fit1$per_pair_se)) &&
    (is.null(fit0$data) || is.null(fit1$data) || identical(fit0$data, fit1$data)) &&
    (is.null(fit0$se) || is.null(fit1$se) || identical(fit0$se, fit1$se))
  if (!same) stop_arg("fit1", "must be fitted to the same data as `fit0`, with the same noise")
  invisible()
}

# One data set drawn from the null's fit, both priors fitted to it.
prior_test_replicate <- function(b, fits) {
  d <- simulate.dorvane_fit(fits[[1]])[[1]]
  refits <- lapply(fits, function(fit) suppressWarnings(refit_to(fit, d)))
  prior_gain(refits[[1]], refits[[2]])
}

# `fit` fitted again, as it was, to data `d` of simulate()'s form.
refit_to <- function(fit, d) {
  args <- list(prior = fit$prior, nullweight = fit$nullweight, control = fit$control, keep_data = FALSE)
  if (length(fit$fixed)) args$fixed <- fit$fixed
  if (isTRUE(fit$per_pair_se)) {
    args$w1 <- d[c("b1", "b2", "se1", "se2")]
    args$effect_scale <- fit$effect_scale
    if (!isTRUE(fit$cor_estimated)) args$cor <- fit$cor
  } else {
    args$w1 <- d[c("w1", "w2")]
    args$sigma <- packed(fit$sigma)
  }
  do.call(dorvane_fit, args)
}
