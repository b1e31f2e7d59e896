#' dorvane: a bivariate spike-and-slab mixture for paired estimates
#'
#' Each pair \eqn{w = (w1, w2)}{w = (w1, w2)} is Gaussian noise with known
#' covariance \eqn{\Sigma}{Sigma} plus, with prior probability \eqn{p}{p}, a
#' signal drawn from \eqn{N(0, V)}{N(0, V)}; otherwise the signal is zero.
#' Fit \eqn{p}{p} and \eqn{V}{V} with [dorvane_fit()], then read the
#' posterior with [predict.dorvane_fit()] or [dorvane_posterior()], and draw
#' it with [plot.dorvane_fit()]. For inference on the prior, see
#' [confint.dorvane_fit()] and [profile.dorvane_fit()] (intervals),
#' [anova.dorvane_fit()] (nested fits compared, such as \eqn{\rho = 0}{rho = 0})
#' and [dorvane_signal_test()] (whether there is any signal at all).
#' [dorvane_simulate()] draws data from the model, [simulate.dorvane_fit()]
#' from a fitted prior. The low-level functions [dorvane_negloglik()], [dorvane_odds()]
#' and [dorvane_postmean()] call the compiled routines directly. In every
#' function `v11` and `s11` are the variances of `w1`.
#'
#' @section Where to go next:
#' * The vignette walks through a whole analysis: `vignette("dorvane")`.
#' * The command line fits the pairs in a CSV file and writes the posterior
#'   table and a plot. It is installed as
#'   `system.file("scripts", "dorvane-fit", package = "dorvane")`; run it
#'   with `Rscript` and the arguments `INPUT.csv S11 S12 S22 [OUTPUT_PREFIX]`
#'   (`--help` prints the usage; [dorvane-command-line] describes it).
#' * The demo fits simulated data and sets the truth beside the estimates:
#'   `demo("simulated-fit", package = "dorvane")`.
#' * The example data set is described in [dorvane-example-data].
#'
#' @examples
#' d <- read.csv(system.file("extdata", "pairs.csv", package = "dorvane"))
#' fit <- dorvane_fit(d$w1, d$w2, sigma = c(1, 0.3, 1.5), prior = "normal")
#' summary(fit)
#' head(predict(fit))
#' @useDynLib dorvane
#' @importFrom stats coef logLik nobs predict
"_PACKAGE"
