#' Fit the prior
#'
#' Estimates the prior of the signal in pairs of noisy estimates: each pair
#' is its signal \eqn{\theta}{theta} plus Gaussian noise of known covariance
#' \eqn{\Sigma}{Sigma} (or one built from per-pair standard errors). The
#' default prior, `prior = "mixture"`, is a point mass at zero and a grid of
#' normal components (effects in the first coordinate only, in the second
#' only, and shared at many correlations and scales) whose weights are
#' estimated (see "The mixture prior (the default)"). `prior = "normal"`
#' estimates the probability of signal \eqn{p} and the prior covariance
#' \eqn{V} (as `v11`, `rho`, `v22`) of the mixture
#' \eqn{(1 - p) N(0, \Sigma) + p N(0, V + \Sigma)}{(1 - p) N(0, Sigma) + p N(0, V + Sigma)}
#' (see "The normal prior").
#'
#' @section The mixture prior (the default):
#' With `prior = "mixture"` the signal is
#' \deqn{\theta \sim \pi_0 \delta_0 + \sum_k \pi_k N(0, U_k)}{theta ~ pi0 delta_0 + sum_k pi_k N(0, U_k)}:
#' a point mass at zero and normal components whose covariances are shapes
#' times a grid of scales. The shapes are an effect in `w1` only, in `w2`
#' only, and shared effects with correlation -1, -0.75, ..., 0.9, 1 (the
#' rank-one shapes at +-1 are equal or opposite effects), plus the shape of
#' the normal prior's V fitted to the data; the scales run from a tenth of
#' the smallest noise standard deviation to twice the largest effect the
#' data suggest, a factor \eqn{2^{1/8}}{2^(1/8)} apart, each coordinate in
#' units of its noise standard deviation (the median standard error with
#' per-pair ones), so the fit is the same in any units. Effects that are
#' present in one coordinate only, heavy tails and outliers are absorbed by
#' their own components instead of stretching one V. The weights maximise
#' the log-likelihood plus \eqn{(\lambda - 1) \log \pi_0}{(lambda - 1) log pi0}
#' (the same null penalty as the normal prior's), a convex problem solved by
#' mixsqp: the coarse grid (scales a factor 2 apart) on an evenly spaced
#' subsample of 5,000 pairs, then the components that carry weight and
#' their neighbours on the fine grid (up to halfway to the next coarse
#' scale; a grid this fine keeps the fitted share of signal from moving
#' with where the effects' scale falls between grid scales) on at most
#' 50,000 pairs
#' ([dorvane_control()]'s `mixture_coarse_n` and `mixture_refit_n`), in this
#' process; the passes over all the pairs run on the workers if there are
#' any (see "Workers"). The fit
#' keeps only what BIC (\eqn{-2 \log L + k \log n}{-2 log L + k log n},
#' k the number of non-zero weights) supports, because maximum-likelihood
#' weights on a grid this rich also fit the noise: (1) a component stays
#' only if dropping it (the other weights refitted) loses more than
#' \eqn{\log(n) / 2}{log(n) / 2} in log-likelihood (the last one against
#' the null alone, so on noise all the weight can end on the null); weights fitted to noise
#' sit on components little wider than the noise, take their share from
#' the null and make the lfdr near a list's edge too small; (2) beside
#' each shared component kept, an effect in each coordinate alone at its
#' scale is kept too, with the weight the data give it (often zero): where
#' the data cannot tell "shared" from "in one coordinate only" (a few
#' hundred pairs), dropping the single-coordinate shapes would give the
#' zero coordinate of such pairs a sign; up to 10,000 pairs each class of
#' effects in one coordinate alone then takes Laplace's rule of succession
#' within the signal (a class with c of the signal's m expected pairs gets
#' a share (c + 1) / (m + 2) of it, the null's weight unchanged), since a
#' share of zero would claim, from a handful of pairs, that there are none
#' such effects. There is one grid for every data
#' set, and the data's own shape (the normal prior's V) is one of its
#' shapes only where the data can resolve it: a V whose standard
#' deviation in one coordinate is below a tenth of the other's fits as
#' well as "an effect in the other coordinate only", but would give the
#' small coordinate the large one's sign, so it is taken at that singular
#' limit (the single-coordinate shape). No choice between families of
#' shapes hinges on a difference of log-likelihood that chance produces.
#' A fit that puts no weight off the null, or whose gain over pure noise
#' does not pay BIC's price for its weights, warns that the data show no
#' evidence of signal. Densities and
#' posteriors are closed 2 x 2 forms in the log domain, exact for the
#' singular components (an effect exactly zero in a coordinate counts as a
#' false sign there) and for very strong pairs (no exponent is capped).
#' `coef()` gives the shares of all pairs: `p` (signal), `only_w1`,
#' `only_w2` and `shared`; `fit$components` the components that carry
#' weight (covariances in reference units, `fit$ref`). `logLik()` counts
#' the weights that are not zero (less one), and one more for an estimated
#' noise correlation, as its degrees of freedom, so [stats::AIC()] compares
#' the two priors on the same data; `vcov()`, `confint()`, `profile()`,
#' `anova()` and [dorvane_signal_test()] are for the normal prior's four
#' parameters and refuse a mixture fit. How well its error rates hold on
#' data no prior was drawn from (heavy tails, single-coordinate effects,
#' a coordinate without effects, per-pair standard errors, outliers, pure
#' noise, few pairs), and its power against the true prior's and the
#' normal prior's, is measured by the calibration study in `bench/mixture/`
#' of the source repository: its figures are in the README's "How well it
#' works" and in full in `bench/results/mixture/RESULTS.md`. That study is why it
#' is the default. The normal prior remains for data that follow one
#' bivariate normal, with its full inference toolkit.
#'
#' @section The normal prior:
#' With `prior = "normal"` the signal of a pair is exactly zero with
#' probability \eqn{1 - p} and drawn from \eqn{N(0, V)} otherwise.
#'
#' *No signal claimed in noise.*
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
#' to \eqn{\Sigma}{Sigma} (not identified) or gains little over pure
#' noise (twice the log-likelihood's gain below 10, which pure noise exceeds
#' in about 1 % of data sets); a parameter of \eqn{V} at its bound is then
#' reported as not identified, not as a property of the signal, and so is
#' \eqn{\rho}{rho} at its bound when one coordinate carries almost no
#' signal. [dorvane_signal_test()] tests
#' for any signal at all. `loglik` is always the plain log-likelihood.
#'
#' @section The normal prior's computation:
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
#' pairs, so no call copies the whole data at once. The chunks and their
#' order of summation do not depend on the workers (see "Workers"), so the
#' result is the same, bit for bit, as with `cores = 1`. The sums within a
#' chunk are R's own `sum()` (in index order), not the BLAS, so workers on
#' machines with another BLAS give the same bits too. On more than 10^7
#' pairs each pass of the normal prior's fit over the data is reported
#' through the progressr package (silent unless asked for, e.g. with
#' `progressr::with_progress()`).
#'
#' @section Workers:
#' Workers run the passes over all the data: for the normal prior every
#' evaluation of the likelihood in its fit and refits; for the mixture
#' prior the passes over all the pairs (the log-likelihood of the fitted
#' weights, the largest effect the data suggest, the start of the noise
#' correlation), while its weights are solved in this process on
#' subsamples of at most 50,000 pairs, whatever the workers.
#' With `cores > 1` the chunks are spread over that many worker processes
#' that live for the one call (forked where the platform can fork, socket
#' workers otherwise); more cores than [parallelly::availableCores()]
#' allows (which respects a scheduler's allocation) are capped, with a
#' message. `cluster` takes a cluster of [dorvane_cluster()] (whose
#' workers reply without the wait of plain socket workers), any socket or
#' fork cluster made with the parallel or parallelly packages, including
#' one that spans machines, or
#' a future plan that holds one (`future::plan()` after
#' `future::plan(future::cluster, workers = cl)`). When neither `cores` nor
#' `cluster` is given and the future package is loaded, the plan in use
#' decides: a cluster plan's cluster is used, `multisession` or
#' `multicore` with N workers gives N processes of the fit's own, and
#' any other plan the serial fit.
#'
#' *Data kept on the workers.* A fit on a `cluster` sends each worker its
#' share of the data once (with the per-pair standard errors for the
#' mixture prior), to all workers at the same time, and the
#' workers keep it while the fit exists: [update()] (for the same data and
#' cluster, e.g. `update(fit, fixed = c(rho = 0))`, `update(fit,
#' nullweight = 2)` or other settings, with either prior),
#' [confint()] and [profile()] then send only parameters. The shares are
#' dropped when the last copy of the fit is garbage collected (at the next
#' call on that cluster), by [dorvane_release()], or with
#' `keep_data = FALSE`. After `parallel::stopCluster()` the fit works in
#' this process on the copy of the data it keeps (`predict()`, `confint()`,
#' ...). The fit's own workers (`cores =`) keep nothing after the call.
#' [dorvane_discoveries()] on the fit's data uses the workers that keep
#' them: each computes the local false discovery rate of its own pairs and
#' keeps it, and only the pairs that can enter the list come back, whose
#' other columns are then computed here (a fit of the normal prior to
#' estimates with standard errors, whose shares hold no standard errors,
#' makes its lists here). [predict()] without `newdata` (and [plot()],
#' `augment()`) computes the posterior table on the workers that keep the
#' data: each its own pairs' columns, then all of them the q- and
#' s-values (each sorting a range of each local rate). On workers of this host the
#' columns come back through files in [tempdir()] (see
#' [predict.dorvane_fit()]); workers that cannot see them send them
#' through the sockets, which costs about as much as computing the table
#' here. Either way the results are those of `cores = 1`, bit for bit.
#'
#' *Checks and faults.* Before a data set is sent, every worker must run
#' this build of the package (a checksum of its sources written at
#' install time, not only the version) on this version of R; a worker that
#' does not is refused by number, host and process id. A worker that dies
#' during a call is named in the error, once the other workers' replies
#' have been read, and the cluster is marked unusable (the next call says
#' so; make a new cluster). An interrupt (Ctrl-C) during a call reads the
#' replies still owed, for up to 30 s, and leaves the cluster usable; if
#' they do not come, the cluster is marked unusable. A worker that has not
#' answered for `getOption("dorvane.worker_timeout")` seconds (default
#' 3600) is given up; the same timeout bounds the start of the fit's own
#' workers. A worker silent for `getOption("dorvane.worker_notice")`
#' seconds (default 60) while waited on is reported by a message that names
#' it and the timeout. A stopped cluster is refused, naming it. Do not run futures on a cluster while a fit uses it.
#' Each process (this one and every worker) runs a minor garbage collection
#' after every `getOption("dorvane.garbage_budget")` bytes (default
#' `2^25`, 32 MB) of chunk-sized garbage, so that it stays near its data
#' between R's own collections; forked workers inherit the option, the
#' workers of a socket cluster read their own (set it there with
#' `parallel::clusterCall(cl, options, dorvane.garbage_budget = ...)`).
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
#' @param cores Number of worker processes (capped at what the machine
#'   allows; 1 for none). See "Workers".
#' @param cluster A cluster from [dorvane_cluster()] or
#'   [parallel::makeCluster()] (or a future plan holding one) to use
#'   instead of `cores`; it is left running, with the fit's data kept on
#'   its workers (see "Workers"). One made by plain
#'   `parallel::makePSOCKcluster()` works, but on R versions whose sockets
#'   delay short writes (R 4.2) each call on it waits about 40 ms for its
#'   workers' replies; [dorvane_cluster()] says why and avoids it.
#' @param chunk_size Pairs per chunk; `NULL` for `control`'s (see
#'   [dorvane_control()]). Given, it replaces `control$chunk_size`.
#' @param se1,se2 Standard errors of the estimates `w1`, `w2` (then the
#'   estimates \eqn{b_1, b_2}{b1, b2}), one positive finite number per pair,
#'   instead of `sigma`; see "Estimates with standard errors".
#' @param cor The correlation of the two estimates' noise, the same for
#'   every pair, inside (-1, 1); used with `se1`, `se2`. Missing: estimated
#'   from the data (see "Estimates with standard errors").
#' @param id Ids of the pairs, kept by [predict()] and
#'   [dorvane_discoveries()] as the table's first column: the name of a
#'   column of `w1` (a data frame) or one id per pair. Row names of `w1` (or
#'   names of a vector `w1`), when unique, are kept as row names in any case.
#' @param starts Prior probabilities from which to start, each with the
#'   moment estimate of \eqn{V} that goes with it; `NULL` for `control`'s.
#'   Given, it replaces `control$starts`.
#' @param control Settings of the fit: a [dorvane_control()] result, or a
#'   list of some of its arguments (e.g. `list(maxit = 50, reltol = 1e-10)`).
#' @param prior The prior family of the signal: `"mixture"` (the default),
#'   a point mass and a grid of normal components (see "The mixture
#'   prior"), or `"normal"`, the bivariate normal N(0, V) described above.
#' @param effect_scale For estimates with standard errors, the scale on
#'   which the effects are exchangeable: `"own"` (the prior is on the
#'   effects themselves and each pair has its own noise covariance; the
#'   mixture's default) or `"z"` (the prior is on effect / se; the normal
#'   prior's only model). See "Estimates with standard errors".
#' @param na.action What to do with pairs that have a missing value (`NA`
#'   or `NaN`) in a coordinate or a standard error, as in [stats::lm()]:
#'   [stats::na.omit()] (the default) leaves them out of the fit;
#'   [stats::na.exclude()] also, but [predict()], [fitted()] and
#'   [residuals()] then have a row for every input pair, `NA` in those left
#'   out; [stats::na.fail()] makes them an error. The function or its name.
#'   New data given to [predict()] follow the same rule. An infinite value
#'   is not missing: it is an error.
#' @param data A data frame (or matrix) whose columns `w1`, `w2` and
#'   `se1`, `se2` (and `id`) then name, e.g.
#'   `dorvane_fit("beta_liver", "beta_muscle", se1 = "se_liver", se2 = "se_muscle", data = d)`.
#'   The names are the fit's coordinates: they name `coef()`
#'   (`only_beta_liver`), the printed shares, the plots' axes and the
#'   columns of [fitted()], and [predict()] takes new data with columns of
#'   the same names. `data` is kept whole, as a table given as `w1` is.
#' @param keep_data Keep the data in the fit, for [predict()], [plot()],
#'   [confint()], [dorvane_signal_test()], [dorvane_discoveries()] and
#'   [augment()][augment.dorvane_fit()] without new data. A data frame or
#'   matrix given as `w1` is kept whole, with its other columns (as
#'   `frame`; it is not copied).
#' @param null Which null the fit believes: `"theoretical"` (the default),
#'   the standard errors (or `sigma`) and noise correlation as given;
#'   `"checked"`, the same unless the data show the standard errors
#'   clearly too small or a given correlation clearly wrong; or
#'   `"empirical"`, each coordinate's standard errors scaled by the width
#'   its null z-scores show and the correlation estimated. See "The null".
#' @return An object of class `dorvane_fit`: a list with `coefficients`
#'   (for the mixture the shares of all pairs, named `p` (signal),
#'   `only_<first coordinate>`, `only_<second coordinate>` and `shared`,
#'   e.g. `only_w1` or `only_beta_liver`; for the normal prior `p`, `v11`,
#'   `rho`, `v22`), for the mixture `components` (the components that carry
#'   weight), `ref` and `cor` (see "The mixture prior"), for the normal
#'   prior `vcov` (the covariance of its estimates, free parameters only)
#'   and `vprior` (V as a 2 x 2 matrix), `sigma` (a 2 x 2 matrix), `loglik` (the log-likelihood), `penalized_loglik` (the
#'   maximised objective), `nullweight`, `fixed`, `n`, `convergence` (0 when
#'   converged, 1 at the iteration limit, 2 when the line search failed),
#'   `message`, `null_loglik` (the log-likelihood of pure noise, p = 0),
#'   `prior` (the family's name), `control` (the settings),
#'   `counts` (Newton iterations and full-data evaluations),
#'   `starts` (each start's log-likelihood on the data they were compared
#'   on, `compared_on` pairs), `diagnostics` (the warnings raised),
#'   `coordinates` (the names of the two coordinates: the data's column
#'   names, or `c("w1", "w2")`, `c("b1", "b2")` for estimates with
#'   standard errors), `columns` (with `data`, the names of its columns by
#'   role), `na.action` (the pairs left out for missing values,
#'   named by their row names or numbers, of class `"omit"` or `"exclude"`
#'   as [stats::lm()] keeps it; `NULL` if none) and, if kept, `data`. `n`
#'   counts the pairs fitted.
#' @section The null:
#' Standard errors that are too small (structure the estimates do not
#' account for, standard errors from few degrees of freedom) make every
#' null pair look a little like signal, and the lists then hold more false
#' discoveries than their target. Every fit therefore estimates how wide
#' each coordinate's null z-scores are: each coordinate's z-scores are
#' fitted alone as a point mass at zero of free width \eqn{c_j} (the null)
#' and a scale mixture of signal at least twice as wide, and \eqn{c_j} is
#' the maximum of the profile likelihood. `fit$null_factors` holds
#' \eqn{c_1, c_2} and their standard errors; print, summary and `glance()`
#' report them.
#'
#' With `null = "theoretical"` (the default) the fit uses the standard
#' errors as given and warns when a factor is clearly off 1 (more than 10 %
#' and three standard errors): the lists would then not hold their rate.
#'
#' With `null = "checked"` the fit uses the standard errors as given,
#' except where a coordinate's factor is clearly above 1 (more than 5 % and
#' five of its standard errors): there it uses the standard errors (or
#' `sigma`) scaled by the factor, says so in a warning and in print, and
#' [predict()] on new data does the same (`fit$null_widths`). A factor
#' below 1 is never used, only reported: heavy-tailed noise has a narrow
#' bulk, and a narrower null would list more of it. With 5,000 pairs or
#' more a noise correlation given (as `cor` or in `sigma`) is checked too:
#' its estimate on a subsample is compared with it, and where the two are
#' more than 0.05 and three standard errors of a correlation apart, the fit
#' uses the full estimate instead, says so, and keeps the given value as
#' `fit$cor_given`. In the package's study it holds every list's rate where
#' the standard errors are 10-25 % too small or a correlation of 0.4 is
#' given as 0, and is the theoretical null's fit on the other truths
#' (`bench/results/mixture/RESULTS.md`). It is not the default because
#' many effects weaker than the noise widen the null's bulk as standard
#' errors too small do, and no width tells the two apart: on 10^5 pairs
#' drawn from the model with 20 % of effects of sd 1 against noise of sd
#' 1.22 it widens that coordinate by 7 %, and the fit takes those effects
#' as null.
#'
#' With `null = "empirical"` the fit, its posterior and [predict()] on new
#' data use the standard errors (or `sigma`) scaled by both factors,
#' whichever way they lie, and the noise correlation estimated. It costs
#' weak effects' power, and on heavy-tailed noise it narrows the null.
#'
#' @section Estimates with standard errors:
#' Given estimates \eqn{b} with a standard error each (`se1`, `se2`, or a
#' data frame with columns `b1`, `b2`, `se1`, `se2` as `w1`), the noise of
#' pair i is \eqn{\Sigma_i = diag(se_i) R\, diag(se_i)}{Sigma_i = diag(se_i) R diag(se_i)}
#' with \eqn{R = [[1, cor], [cor, 1]]}{R = [[1, cor], [cor, 1]]}. Two
#' models: `effect_scale = "own"` (the mixture's default) puts the prior on
#' the effects \eqn{\theta}{theta} themselves, the same for every pair, and
#' gives each pair its own \eqn{\Sigma_i}{Sigma_i}: an imprecise pair gets
#' a prior as narrow as the effects are, which is what keeps its sign from
#' looking certain (the usual choice for summary statistics).
#' `effect_scale = "z"` puts the prior on \eqn{\theta_j / se_j}{theta_j / se_j}
#' and works on the z-scores with one noise R: the model in which a pair
#' measured less precisely has a proportionally larger effect. The normal
#' prior takes the z model only (its compiled routines take one
#' \eqn{\Sigma}{Sigma}). Either way the posterior table's `mean1`, ... are
#' on the scale of the estimates and `z_mean1`, ... on the z scale.
#' With `cor` missing the noise correlation is estimated: by maximum
#' likelihood jointly with the mixture's weights (its profile likelihood,
#' the weights refitted at each value), first over the coarse grid's
#' components on at most `mixture_coarse_n` pairs (5,000 by default),
#' then on at most `mixture_refit_n` pairs (50,000) over those a mixture
#' fitted at that first value keeps, whose weights are then refitted at
#' the estimate (its bias and spread in the calibration study are in
#' `bench/results/mixture/RESULTS.md`).
#' The fit keeps the value it used as `fit$cor` and prints it. A number
#' given as `cor` is used as it is.
#' @seealso [summary.dorvane_fit()], [confint.dorvane_fit()],
#'   [anova.dorvane_fit()], [dorvane_signal_test()],
#'   [predict.dorvane_fit()], [plot.dorvane_fit()].
#' @examples
#' path <- system.file("extdata", "pairs.csv", package = "dorvane")
#' d <- read.csv(path)
#' fit <- dorvane_fit(d$w1, d$w2, sigma = c(1, 0.3, 1.5))
#' fit
#' head(predict(fit))
#' # The normal prior on the same data; is its signal correlated? Hold rho
#' # at 0 and compare.
#' normal <- dorvane_fit(d, sigma = c(1, 0.3, 1.5), prior = "normal")
#' normal0 <- dorvane_fit(d, sigma = c(1, 0.3, 1.5), fixed = c(rho = 0), prior = "normal")
#' anova(normal0, normal)
#' AIC(normal, fit)
#' # Estimates with standard errors: the noise correlation is estimated
#' est <- dorvane_simulate(1000, p = 0.2, vprior = c(4, 1, 2), sigma = c(1, 0.3, 1), seed = 1)
#' se <- runif(1000, 0.5, 2)
#' efit <- dorvane_fit(est$w1 * se, est$w2 * se, se1 = se, se2 = se)
#' efit$cor
#' # The same, with the columns of a data frame named: the names follow
#' # into coef(), print(), the plots and the columns predict() reads
#' tissues <- data.frame(beta_liver = est$w1 * se, se_liver = se,
#'   beta_muscle = est$w2 * se, se_muscle = se)
#' nfit <- dorvane_fit("beta_liver", "beta_muscle", se1 = "se_liver",
#'   se2 = "se_muscle", data = tissues)
#' coef(nfit)
#' predict(nfit, newdata = tissues[1:3, ])
#' @export
dorvane_fit <- function(w1, w2 = NULL, sigma, nullweight = 10, fixed = NULL,
                        cores = 1L, cluster = NULL, chunk_size = NULL,
                        starts = NULL, control = list(),
                        keep_data = TRUE, se1 = NULL, se2 = NULL, cor, id = NULL, prior = "mixture",
                        effect_scale = NULL, na.action = stats::na.omit,
                        null = c("theoretical", "checked", "empirical"), data = NULL) {
  call <- match.call()
  cores_missing <- missing(cores)
  fit_with_offer(w1 = w1, w2 = w2, sigma = sigma, nullweight = nullweight, fixed = fixed, cores = cores,
    cluster = cluster, chunk_size = chunk_size, starts = starts, control = control, keep_data = keep_data,
    se1 = se1, se2 = se2, cor = cor, id = id, prior = prior, effect_scale = effect_scale,
    na.action = na.action, null = null, data = data, call = call, cores_missing = cores_missing)
}

# dorvane_fit() itself: its arguments (a missing `sigma` or `cor` stays
# missing), the `call` the fit records, whether `cores` was left out, and
# what only update() passes: `offered`, the data of the fit it updates kept
# on a cluster, for the new fit to reuse (see offered_resident()).
fit_with_offer <- function(w1, w2, sigma, nullweight, fixed, cores, cluster, chunk_size, starts, control, keep_data,
                           se1, se2, cor, id, prior, effect_scale, na.action, null, data, call, cores_missing,
                           offered = NULL) {
  null <- check_null(null)
  input <- fit_input(w1, w2, if (!missing(sigma)) sigma, se1, se2, if (!missing(cor)) cor, id,
    check_na_action(na.action), data)
  family <- prior_family(prior)
  keep_data <- check_flag(keep_data, "keep_data")
  effect_scale <- check_effect_scale(effect_scale, family, input)
  # How wide the null z-scores are; under the empirical null the fit is
  # that of the data with their standard errors (or sigma) scaled by it,
  # and the null's correlation estimated too (by the prior, or by the
  # family's noise_cor() for a prior that does not estimate it); under
  # the checked null only by the widths clearly wider than the standard
  # errors say, and a given correlation is checked against the data's.
  control <- fit_control(control, chunk_size, starts)
  null_fit <- null_factors(null_view(input), check_nullweight(nullweight), control$mixsqp)
  widths <- switch(null, theoretical = c(1, 1), empirical = null_fit$factors, checked = checked_widths(null_fit))
  if (any(widths != 1)) input[c("d", "sigma", "se")] <- apply_null_factors(input$d, input$sigma, input$se, widths)
  if (null == "empirical" && (family$estimates_cor || !is.null(family$noise_cor))) input$cor_missing <- TRUE
  workers <- check_workers(cores, cluster, use_plan = cores_missing && is.null(cluster))
  settings <- list(
    nullweight = check_nullweight(nullweight), fixed = fixed, workers = workers,
    control = control, se = input$se, keep_data = keep_data
  )
  # update() offers the data its fit keeps on a cluster.
  settings$workers <- offered_resident(offered, settings$workers, c(input$d, input$se), control$chunk_size) %||%
    settings$workers
  n <- length(input$d$w1)
  if (n < 2L) stop_arg("w1", "must hold at least 2 observations, not ", n)
  settings$effect_scale <- effect_scale
  settings$cor_missing <- input$cor_missing
  settings$coordinates <- input$coordinates
  cor_given <- NULL
  if (null == "checked" && !input$cor_missing && !is.null(family$noise_cor)) {
    used <- checked_noise_cor(input, family, settings)
    if (!is.null(used)) {
      cor_given <- packed_cor(input$sigma)
      input$sigma[2] <- used * sqrt(input$sigma[1] * input$sigma[3])
    }
  }
  if (input$cor_missing && !family$estimates_cor) {
    # A family that does not estimate the noise correlation with its prior
    # takes its noise_cor()'s estimate.
    if (is.null(family$noise_cor)) {
      stop_arg("cor", "must be given for the ", family$name, " prior, which does not estimate it")
    }
    input$sigma[2] <- family$noise_cor(input$d, input$se, settings)
    settings$cor_missing <- FALSE
  }
  fields <- family$fit(input$d, input$sigma, settings)
  if (!is.null(fields$noise_sigma)) input$sigma <- fields$noise_sigma
  fields$noise_sigma <- NULL
  fields$cor <- packed_cor(input$sigma)
  fields$cor_estimated <- input$cor_missing
  fields$effect_scale <- effect_scale
  fields$null <- null
  fields$null_factors <- null_fit
  fields$null_widths <- widths
  fields$cor_given <- cor_given
  if (null != "empirical") {
    fields$diagnostics <- c(fields$diagnostics, checked_null_warning(widths, input$coordinates),
      if (!is.null(cor_given)) checked_cor_warning(cor_given, fields$cor),
      null_factor_warning(null_fit, input$coordinates, skip = widths != 1))
  }
  fit <- new_fit(fields, family$name, input, n, control, call, keep_data)
  for (message in fit$diagnostics) warning(message, call. = FALSE)
  fit
}

