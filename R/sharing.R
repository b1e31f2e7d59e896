#' Draws from each pair's posterior
#'
#' Draws the effects of each pair from its posterior under the fitted
#' prior: a component of the prior by its posterior weight (the null's
#' point mass included, whose draws are exactly zero), then the
#' component's bivariate normal posterior (exact zeros in a coordinate the
#' component has no variance in; on a line for the rank-one shapes). For
#' any question the posterior table does not answer: the probability of an
#' event is the share of draws in which it holds.
#'
#' @param fit A [dorvane_fit()] result.
#' @param ndraws Draws per pair.
#' @param newdata New pairs, as for [predict.dorvane_fit()], or `NULL` for
#'   the data of the fit. Pairs with a missing value are left out.
#' @param seed If not `NULL`, passed to [set.seed()] first.
#' @return A list of two matrices, `theta1` and `theta2`, one row per pair
#'   (named as the rows of [predict.dorvane_fit()]) and one column per
#'   draw, in the estimates' units (for a fit to estimates with standard
#'   errors, those of the estimates).
#' @seealso [dorvane_sharing()], [predict.dorvane_fit()] for credible
#'   intervals.
#' @examples
#' d <- dorvane_simulate(2000, p = 0.2, vprior = c(4, 1, 2),
#'   sigma = c(1, 0.2, 1), seed = 1)
#' fit <- dorvane_fit(d, sigma = c(1, 0.2, 1), prior = "normal")
#' draws <- dorvane_sample(fit, ndraws = 200, seed = 2)
#' # The posterior probability that the first effect is the larger:
#' head(rowMeans(draws$theta1 > draws$theta2))
#' @export
dorvane_sample <- function(fit, ndraws = 100L, newdata = NULL, seed = NULL) {
  check_given("fit")
  fit <- check_fit(fit)
  ndraws <- check_scalar(ndraws, "ndraws", "whole")
  input <- as_omitted(new_or_fitted(fit, newdata, NULL, "fit"))
  if (!is.null(seed)) set.seed(seed)
  draws <- map_posterior_parts(input$d, fit, input$se, function(parts, idx) draw_from_parts(parts, ndraws))
  out <- lapply(c(theta1 = "theta1", theta2 = "theta2"), function(col) {
    m <- do.call(rbind, lapply(draws, `[[`, col))
    if (is.null(m)) m <- matrix(0, 0, ndraws)
    if (!is.null(input$ids$row_names)) rownames(m) <- input$ids$row_names
    m
  })
  out
}

#' How much the two coordinates' effects share
#'
#' Among the pairs discovered in either coordinate (s-value at most `fdr`
#' for the sign of coordinate 1 or of coordinate 2, see
#' [dorvane_discoveries()]), the share whose two effects have the same
#' sign, and the share whose effects have the same sign and magnitudes
#' within a factor `factor` of each other, as the multivariate peer mashr
#' measures sharing. Each share is a function of the pairs' unknown
#' effects: its posterior is found from joint posterior draws of all the
#' listed pairs' effects ([dorvane_sample()]), which give its mean, its
#' standard deviation and an equal-tailed interval. The magnitudes are
#' compared in the estimates' own units.
#'
#' With `prior_uncertainty = TRUE` the draws are spread over `B`
#' replicates of the fitted prior drawn from its estimate's sampling
#' distribution, so the sd and the interval include the prior's
#' estimation error as well as the effects' posterior spread. For the
#' mixture prior the replicates' weights come from a Bayesian bootstrap
#' of the pairs the weights were fitted on (each replicate weights the
#' pairs at random and solves for the weights again, with the same null
#' penalty, over the components the fit kept); this needs the fit's data
#' (`keep_data = TRUE`). For the normal prior the replicates' parameters
#' are drawn from the normal approximation to their estimate
#' ([vcov()]'s, on the logit, log and atanh scales). Where the fit gives
#' no replicates, a warning says so and the interval is given the fitted
#' prior. The pairs listed are those of the fitted prior in every
#' replicate: the shares are those of these pairs. Still left out: the
#' choice of the mixture's components, the error of an estimated noise
#' correlation and the prior's misfit to effects of another form, so
#' the interval can still hold the truth less often than its level (see
#' `bench/results/conditions/RESULTS.md` in the sources for how often it
#' does).
#'
#' @param fit A [dorvane_fit()] result.
#' @param fdr The rate of the lists of signs, in (0, 1].
#' @param factor Magnitudes within this factor (>= 1) count as similar.
#' @param ndraws Posterior draws, spread evenly over the `B` replicates of
#'   the prior (at least one each).
#' @param level Level of the interval.
#' @param newdata New pairs, as for [predict.dorvane_fit()], or `NULL` for
#'   the data of the fit.
#' @param seed If not `NULL`, passed to [set.seed()] first (the replicates
#'   and the draws then repeat).
#' @param prior_uncertainty Whether the sd and the interval include the
#'   fitted prior's estimation error (`TRUE`) or are given the fitted
#'   prior (`FALSE`).
#' @param B Replicates of the prior (with `prior_uncertainty = TRUE`), at
#'   least 2 and at most `ndraws`.
#' @return A data frame with one row per share (`"same sign"`, `"same sign
#'   and magnitude"`) and columns `share` (the posterior mean), `sd`,
#'   `lower`, `upper`; its attribute `pairs` is the number of pairs
#'   discovered in either coordinate (the shares are `NA` if none), and
#'   `prior_uncertainty` whether the prior's estimation error is in `sd`
#'   and the interval.
#' @examples
#' d <- dorvane_simulate(3000, p = 0.2, vprior = c(9, 6, 9),
#'   sigma = c(1, 0, 1), seed = 1)
#' fit <- dorvane_fit(d, sigma = c(1, 0, 1), prior = "normal")
#' dorvane_sharing(fit, fdr = 0.1, ndraws = 200, B = 20, seed = 2)
#' # Given the fitted prior, without its estimation error:
#' dorvane_sharing(fit, fdr = 0.1, ndraws = 200, prior_uncertainty = FALSE, seed = 2)
#' @export
dorvane_sharing <- function(fit, fdr = 0.05, factor = 2, ndraws = 500L, level = 0.95, newdata = NULL, seed = NULL,
                            prior_uncertainty = TRUE, B = min(50L, ndraws)) {
  check_given("fit")
  fit <- check_fit(fit)
  fdr <- check_scalar(fdr, "fdr", "rate")
  factor <- check_scalar(factor, "factor", "positive")
  if (factor < 1) stop_arg("factor", "must be at least 1")
  ndraws <- check_scalar(ndraws, "ndraws", "whole")
  level <- check_level(level)
  prior_uncertainty <- check_flag(prior_uncertainty, "prior_uncertainty")
  if (prior_uncertainty) {
    B <- check_scalar(B, "B", "whole")
    if (B < 2) stop_arg("B", "must be at least 2 (replicates of the prior)")
    if (B > ndraws) stop_arg("B", "must be at most `ndraws` (", ndraws, "): each replicate of the prior gets a draw")
  }
  input <- as_omitted(new_or_fitted(fit, newdata, NULL, "fit"))
  table <- add_error_rates(posterior_table(input$d, fit, fit$control$chunk_size, input$se))
  rows <- which(table$svalue1 <= fdr | table$svalue2 <= fdr)
  shares <- c("same sign", "same sign and magnitude")
  out <- data.frame(share = c(NA_real_, NA_real_), sd = NA_real_, lower = NA_real_, upper = NA_real_, row.names = shares)
  included <- FALSE
  if (length(rows)) {
    if (!is.null(seed)) set.seed(seed)
    priors <- if (prior_uncertainty) prior_replicates(fit, B) else list(fit)
    included <- length(priors) > 1L
    # Draws per prior, as even as they go.
    per_prior <- tabulate(rep_len(seq_along(priors), ndraws), length(priors))
    d <- list(w1 = input$d$w1[rows], w2 = input$d$w2[rows])
    se <- if (!is.null(input$se)) lapply(input$se, `[`, rows)
    counts <- do.call(cbind, lapply(seq_along(priors), function(b) {
      draws <- map_posterior_parts(d, priors[[b]], se, function(parts, idx) {
        sharing_counts(draw_from_parts(parts, per_prior[b]), factor)
      })
      Reduce(`+`, draws)
    })) / length(rows)
    tail <- (1 - level) / 2
    for (i in 1:2) {
      x <- counts[i, ]
      out[i, ] <- c(mean(x), stats::sd(x), stats::quantile(x, c(tail, 1 - tail), names = FALSE))
    }
  }
  structure(out, pairs = length(rows), prior_uncertainty = included)
}

# B replicates of the fit's prior from its family, or the fit alone, with
# a warning saying why, where the family gives none.
prior_replicates <- function(fit, B) {
  family <- fit_family(fit)
  priors <- if (is.null(family$prior_replicates)) {
    paste("the", family$name, "prior gives no replicates of its estimate")
  } else {
    family$prior_replicates(fit, B)
  }
  if (is.character(priors)) {
    warning("the sd and interval of the shares are given the fitted prior, without its estimation error: ", priors,
      "; set prior_uncertainty = FALSE to ask for that without this warning", call. = FALSE)
    return(list(fit))
  }
  priors
}

# Per draw, how many pairs have effects of the same sign, and of the same
# sign within `factor` of each other (both non-zero).
sharing_counts <- function(draws, factor) {
  t1 <- draws$theta1
  t2 <- draws$theta2
  same <- (t1 > 0 & t2 > 0) | (t1 < 0 & t2 < 0)
  a1 <- abs(t1)
  a2 <- abs(t2)
  close <- same & a1 <= factor * a2 & a2 <= factor * a1
  rbind(colSums(same), colSums(close))
}
