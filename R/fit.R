#' Fit the prior
#'
#' Estimates the probability of signal \eqn{p} and the prior covariance
#' \eqn{V} (as `v11`, `rho`, `v22`) of the mixture
#' \eqn{(1 - p) N(0, \Sigma) + p N(0, V + \Sigma)}{(1 - p) N(0, Sigma) + p N(0, V + Sigma)},
#' with \eqn{\Sigma}{Sigma} known.
#'
#' @section No signal claimed in noise:
#' When the signal is weak next to the noise, \eqn{p} and \eqn{V} are not
#' identified: a mixture with \eqn{p} near 1 and a tiny \eqn{V} is a single
#' normal slightly wider than \eqn{\Sigma}{Sigma}, and on pure noise the
#' plain maximum likelihood often ends there, calling every pair signal. The
#' fit therefore maximises the penalised log-likelihood
#' \deqn{\log L(p, V) + (\lambda - 1) \log(1 - p)}{log L(p, V) + (lambda - 1) log(1 - p)}
#' with \eqn{\lambda}{lambda} = `nullweight`, a Beta(1, \eqn{\lambda}{lambda})
#' prior weight on the null, as adaptive-shrinkage tools do (their default
#' is also 10). Where there is real signal the penalty moves \eqn{p} by
#' about \eqn{(\lambda - 1) / n}{(lambda - 1) / n}; on noise it keeps
#' \eqn{p} small, so no pair is called signal. `nullweight = 1` gives the
#' plain maximum-likelihood fit. The fit warns when \eqn{p} ends at its
#' lower bound (no evidence of signal) and when \eqn{V} is negligible next
#' to \eqn{\Sigma}{Sigma} (not identified); [dorvane_signal_test()] tests
#' for any signal at all. `loglik` is always the plain log-likelihood.
#'
#' @section Computation:
#' The data are standardised internally (each coordinate divided by its
#' noise standard deviation), so the fit is the same in any units: scaling
#' the data by \eqn{c} and `sigma` by \eqn{c^2} scales \eqn{V} by \eqn{c^2},
#' leaves \eqn{p} and \eqn{\rho}{rho} as they are and shifts the
#' log-likelihood by \eqn{-2 n \log c}{-2 n log c}. Newton's method with the
#' exact Hessian (from the posterior probabilities of the odds routine)
#' works on `(logit p, log v11, atanh rho, log v22)` within bounds that keep
#' \eqn{V} positive definite and \eqn{p} inside (0, 1); each iteration costs
#' one pass of the likelihood and the odds routines over the data, and the
#' same Hessian gives the standard errors ([vcov.dorvane_fit()]). Several
#' starts are taken from the second moments of the data
#' (\eqn{E[w w'] = p V + \Sigma}{E[w w'] = p V + Sigma}) at different
#' \eqn{p}; on large data (more than four times `subsample` of
#' [dorvane_control()]) they are compared on an evenly spaced subsample and
#' the best is refined on all the data. Every tolerance, bound and size of
#' the fit is a setting of [dorvane_control()].
#'
#' The data are checked once and then evaluated in chunks of `chunk_size`
#' pairs, so no call copies the whole data at once. With `cores > 1` the
#' chunks are spread over that many worker processes that live for the
#' whole fit (forked where the platform can fork, socket workers
#' otherwise), and `cluster` takes any cluster made with the parallel
#' package, including one that spans machines; each worker receives its
#' share of the data once. The chunks and their order of summation do not
#' depend on the workers, so the result is the same, bit for bit, as with
#' `cores = 1`.
#'
#' @param w1,w2 The pairs: two numeric vectors of equal length, or a
#'   two-column matrix or data frame as `w1` (columns `w1` and `w2` if so
#'   named, otherwise the first two) with `w2` left `NULL`. Every value must
#'   be finite or missing (see `na.action`).
#' @param sigma The noise covariance: a symmetric positive definite 2 x 2
#'   matrix or `c(s11, s12, s22)`, with `s11` the noise variance of `w1`.
#' @param nullweight The weight \eqn{\lambda \ge 1}{lambda >= 1} of the
#'   penalty on \eqn{p} (see above); 1 for plain maximum likelihood.
#' @param fixed Parameters held at given values, as a named vector, e.g.
#'   `c(rho = 0)`: any of `p` (inside (0, 1)), `v11`, `v22` (positive, in
#'   the data's units) and `rho` (inside (-1, 1)). Compare nested fits with
#'   [anova.dorvane_fit()].
#' @param cores Number of worker processes (at most what the machine
#'   allows; 1 for none).
#' @param cluster A cluster from [parallel::makeCluster()] to use instead of
#'   `cores`; it is left running.
#' @param chunk_size Pairs per chunk; `NULL` for `control`'s (see
#'   [dorvane_control()]).
#' @param se1,se2 Standard errors of the estimates `w1`, `w2` (then the
#'   estimates \eqn{b_1, b_2}{b1, b2}), one positive finite number per pair,
#'   instead of `sigma`; see "Estimates with standard errors".
#' @param cor The correlation of the two estimates' noise, the same for
#'   every pair, inside (-1, 1); used with `se1`, `se2`.
#' @param id Ids of the pairs, kept by [predict()] and
#'   [dorvane_discoveries()] as the table's first column: the name of a
#'   column of `w1` (a data frame) or one id per pair. Row names of `w1` (or
#'   names of a vector `w1`), when unique, are kept as row names in any case.
#' @param starts Prior probabilities from which to start, each with the
#'   moment estimate of \eqn{V} that goes with it; `NULL` for `control`'s.
#' @param control Settings of the fit: a [dorvane_control()] result, or a
#'   list of some of its arguments (e.g. `list(maxit = 50, reltol = 1e-10)`).
#' @param prior The prior family of the signal: `"normal"`, the bivariate
#'   normal N(0, V) described above.
#' @param na.action What to do with pairs that have a missing value (`NA`
#'   or `NaN`) in a coordinate or a standard error, as in [stats::lm()]:
#'   [stats::na.omit()] (the default) leaves them out of the fit;
#'   [stats::na.exclude()] also, but [predict()], [fitted()] and
#'   [residuals()] then have a row for every input pair, `NA` in those left
#'   out; [stats::na.fail()] makes them an error. The function or its name.
#'   New data given to [predict()] follow the same rule. An infinite value
#'   is not missing: it is an error.
#' @param keep_data Keep the data in the fit, for [predict()], [plot()],
#'   [confint()] and [dorvane_signal_test()] without new data.
#' @return An object of class `dorvane_fit`: a list with `coefficients`
#'   (named `p`, `v11`, `rho`, `v22`), `vcov` (their covariance, free
#'   parameters only), `vprior` (V as a 2 x 2 matrix), `sigma` (a 2 x 2
#'   matrix), `loglik` (the log-likelihood), `penalized_loglik` (the
#'   maximised objective), `nullweight`, `fixed`, `n`, `convergence` (0 when
#'   converged, 1 at the iteration limit, 2 when the line search failed),
#'   `message`, `prior` (the family's name), `control` (the settings),
#'   `counts` (Newton iterations and full-data evaluations),
#'   `starts` (each start's log-likelihood on the data they were compared
#'   on, `compared_on` pairs), `diagnostics` (the warnings raised),
#'   `coordinates` (the names of the two coordinates: the data's column
#'   names, or `c("w1", "w2")`, `c("b1", "b2")` for estimates with
#'   standard errors), `na.action` (the pairs left out for missing values,
#'   named by their row names or numbers, of class `"omit"` or `"exclude"`
#'   as [stats::lm()] keeps it; `NULL` if none) and, if kept, `data`. `n`
#'   counts the pairs fitted.
#' @section Estimates with standard errors:
#' Given estimates \eqn{b} with a standard error each (`se1`, `se2`, or a
#' data frame with columns `b1`, `b2`, `se1`, `se2` as `w1`), the fit works
#' on the z-scores \eqn{z_j = b_j / se_j}{z_j = b_j / se_j}, whose noise
#' covariance is the correlation matrix
#' \eqn{\Sigma = [[1, cor], [cor, 1]]}{Sigma = [[1, cor], [cor, 1]]} for
#' every pair, and fits the prior of the standardised effects
#' \eqn{\theta_j / se_j}{theta_j / se_j}. This is the model in which
#' effects scale with their standard errors: a pair measured less precisely
#' is assumed to have a proportionally larger effect. It is what makes one
#' \eqn{\Sigma}{Sigma} right for every pair, and one \eqn{\Sigma}{Sigma}
#' is what the compiled routines take (a covariance per pair would change
#' the likelihood's cost from one factorisation to one per pair). `V` and
#' the posterior means are then in z units; [predict()] adds the means and
#' sds on the scale of the estimates (`effect_mean1`, ..., each z-scale
#' value times its standard error). Give either `sigma` or `se1` and `se2`.
#' Such a fit has `per_pair_se = TRUE`, keeps the standard errors as `se`
#' (with the data) and expects new data in the same form.
#'
#' @seealso [summary.dorvane_fit()], [confint.dorvane_fit()],
#'   [anova.dorvane_fit()], [dorvane_signal_test()],
#'   [predict.dorvane_fit()], [plot.dorvane_fit()].
#' @examples
#' path <- system.file("extdata", "pairs.csv", package = "dorvane")
#' d <- read.csv(path)
#' fit <- dorvane_fit(d$w1, d$w2, sigma = c(1, 0.3, 1.5))
#' fit
#' head(predict(fit))
#' # Is the signal correlated? Hold rho at 0 and compare.
#' fit0 <- dorvane_fit(d, sigma = c(1, 0.3, 1.5), fixed = c(rho = 0))
#' anova(fit0, fit)
#' @export
dorvane_fit <- function(w1, w2 = NULL, sigma, nullweight = 10, fixed = NULL,
                        cores = 1L, cluster = NULL, chunk_size = NULL,
                        starts = NULL, control = list(),
                        keep_data = TRUE, se1 = NULL, se2 = NULL, cor = 0, id = NULL, prior = "normal",
                        na.action = stats::na.omit) {
  input <- fit_input(w1, w2, if (!missing(sigma)) sigma, se1, se2, cor, id, check_na_action(na.action))
  family <- prior_family(prior)
  control <- as_control(control)
  if (!is.null(chunk_size)) control$chunk_size <- check_whole(chunk_size, "chunk_size")
  if (!is.null(starts)) control$starts <- check_starts(starts)
  settings <- list(
    nullweight = check_nullweight(nullweight), fixed = fixed, workers = check_workers(cores, cluster),
    control = control, se = input$se
  )
  n <- length(input$d$w1)
  if (n < 2L) stop_arg("w1", "must hold at least 2 observations, not ", n)
  fields <- family$fit(input$d, input$sigma, settings)
  fit <- new_fit(fields, family$name, input, n, control, match.call(), keep_data)
  for (message in fit$diagnostics) warning(message, call. = FALSE)
  fit
}

