# Fitting the mixture prior: the data in the mixture's form, the grid of
# components, the noise correlation if it is not given, the weights.
#
# Two models for estimates with their own standard errors:
#   "effect"  the prior is on the effects theta in their own units (the
#             same for every pair), and each pair's likelihood has its own
#             noise covariance diag(se) R diag(se); an imprecise pair then
#             gets a prior as narrow as the effects really are, not one
#             widened in proportion to its standard error;
#   "z"       the prior is on theta / se (effects that scale with their
#             standard errors), one noise covariance R for all pairs.
# With one sigma for all pairs the two are the same model.

mixture_scale_models <- c("effect", "z")

# The mixture's data from estimates b1, b2 with standard errors se1, se2
# (one number each for one sigma, or one per pair) and noise correlation
# `cor`. ref is the reference scale of each coordinate: the standard
# errors themselves with one sigma, their medians with per-pair ones, and
# 1 (z units) for the z model.
mixture_input <- function(b1, b2, se1, se2, cor, scale_model = "effect") {
  mixture_from_z(b1 / se1, b2 / se2, se1, se2, cor, scale_model)
}

# The same from the z-scores.
mixture_from_z <- function(z1, z2, se1, se2, cor, scale_model = "effect") {
  common <- length(se1) == 1L && length(se2) == 1L
  ref <- if (common) c(se1, se2) else if (scale_model == "z") c(1, 1) else c(stats::median(se1), stats::median(se2))
  a1 <- if (common || scale_model == "z") 1 else ref[1] / se1
  a2 <- if (common || scale_model == "z") 1 else ref[2] / se2
  md <- mixture_data(z1, z2, a1, a2, cor, ref, products = FALSE)
  md$log_jacobian <- sum(log(se1) + log(se2)) * (if (common) md$n else 1)
  md$common <- common
  md
}

outlier_factor <- 10

# The normal prior's V (z units) fitted with the fit's settings `control`
# on an evenly spaced subsample of control$mixture_shape_n pairs, as one
# more shape of the grid; NULL if it cannot be fitted.
normal_prior_shape <- function(md, nullweight, control) {
  idx <- even_subsample(md$n, control$mixture_shape_n)
  # Without gross outliers: a V is a second moment, and five pairs at
  # 200-1000 among 5,000 gave the shape theirs (variances 4e4 and 3e4
  # for effects of variance 4); the grid's other shapes take such pairs.
  # An outlier here: more than ten times the 99th percentile of its
  # coordinate's sizes away from zero.
  bulk <- function(z) abs(z) <= outlier_factor * stats::quantile(abs(z), 0.99, names = FALSE)
  idx <- idx[bulk(md$z1[idx]) & bulk(md$z2[idx])]
  settings <- list(nullweight = nullweight, fixed = NULL, workers = 1L, control = control)
  fit <- tryCatch(prior_family("normal")$fit(list(w1 = md$z1[idx], w2 = md$z2[idx]), c(1, md$r, 1), settings),
    error = function(e) NULL)
  if (is.null(fit)) return(NULL)
  packed(fit$vprior)
}

# The mixture fitted to `md` over one grid: every shape at every scale,
# with the data's own shape among them (mixture-form.R says why there is
# no choice between forms), the weights that BIC supports. `control`: the
# fit's dorvane_control().
fit_mixture_union <- function(md, nullweight, data_shape, control) {
  shape <- if (data_shape) normal_prior_shape(md, nullweight, control)
  w <- fit_mixture_weights(md, function(step) mixture_grid_for(md, step, shape), nullweight, control)
  prune_mixture_weights(md, w, nullweight, control)
}

# The fit `w` (pruned) with an effect in each coordinate alone beside
# each shared component it keeps, at that component's scale in the
# coordinate, where the fit kept no effect in that coordinate alone;
# their weights refitted with the others' and not pruned.
# Pruning asks whether the data need a component; where they cannot tell
# "shared" from "in one coordinate only" (a few hundred pairs of
# three-part effects) it dropped the single-coordinate shapes and the
# shared ones took their pairs, whose zero coordinate then got a sign:
# at 1,000 pairs the sign lists came out at 0.077 / 0.075 for a target
# of 0.05, most false signs on such pairs, nearly all in data sets whose
# fit kept no effect in that coordinate alone. Put back beside the shared
# shapes, the maximum-likelihood weights decide, and a weight the data do
# not want is zero. On more pairs the pruning keeps them where they fit
# (shares of 0.03 each on 20,000 pairs of three-part effects), and
# put back where one normal slab fits (the normal model at 20,000 pairs)
# their small weights cost the weaker coordinate's sign list 5 % of its
# power; so only up to `mixture_companion_n` pairs.
mixture_companion_n <- 10000L
with_single_coordinate_shapes <- function(md, w, nullweight, control) {
  if (md$n > mixture_companion_n) return(w)
  comp <- w$components
  shared <- comp$kind %in% c("shared", "data") & comp$u11 > 0 & comp$u22 > 0
  if (!any(shared)) return(w)
  one <- function(kind, u11, u22) {
    data.frame(kind = kind, rho = NA, scale = sqrt(pmax(u11, u22)), u11 = u11, u12 = 0, u22 = u22, det_u = 0)
  }
  extra <- rbind(if (!any(comp$kind == "w1")) one("w1", comp$u11[shared], 0),
    if (!any(comp$kind == "w2")) one("w2", 0, comp$u22[shared]))
  if (is.null(extra)) return(w)
  all <- rbind(comp[c("kind", "rho", "scale", "u11", "u12", "u22", "det_u")], extra)
  x0 <- c(w$weights, rep(0, nrow(extra)))
  refit <- weights_on_rows(md, all, even_subsample(md$n, control$mixture_refit_n), nullweight, x0, w$grid_size,
    control)
  refit$refit <- NULL
  # On a subsample the totals over all the pairs are still to be summed.
  with_total_loglik(md, refit, nullweight, control$chunk_size)
}

# The whole fit on the mixture's data `md` (mixture_input()), with the
# noise correlation estimated if `estimate_cor`. Returns the data, the
# components that carry weight with their weights, the noise correlation
# used and whether it was estimated, the log-likelihood in the data's units
# and the grid's size. `control`: the fit's dorvane_control().
fit_mixture_data <- function(md, estimate_cor, scale_model, nullweight, control, data_shape = TRUE) {
  if (estimate_cor) {
    # The fit keeps the components it kept at the estimate's pilot value,
    # their weights refitted at the estimate.
    stages <- noise_cor_stages(md, nullweight, data_shape, control)
    md$r <- stages$r
    w <- refit_mixture_weights(md, stages$fit, nullweight, control)
  } else {
    w <- fit_mixture_union(md, nullweight, data_shape, control)
  }
  w <- with_single_coordinate_shapes(md, w, nullweight, control)
  list(data = md, components = w$components, weights = w$weights, cor = md$r, cor_estimated = estimate_cor,
    scale_model = scale_model, loglik = w$loglik - md$log_jacobian,
    penalized_loglik = w$penalized_loglik - md$log_jacobian, nullweight = nullweight,
    grid_size = w$grid_size, fitted_on = w$fitted_on, status = w$status,
    null_loglik = (w$null_loglik %||% mixture_total_loglik(md, w$components[1L, , drop = FALSE], 1,
      control$chunk_size)) -
      md$log_jacobian)
}

# The same from estimates b1, b2 with standard errors (one number each, or
# one per pair) and `cor` (NULL to estimate it), with the settings of a
# default dorvane_fit() (for the tests).
fit_mixture_prior <- function(b1, b2, se1, se2, cor = NULL, scale_model = "effect", nullweight = 10,
                              control = dorvane_control()) {
  md <- mixture_input(b1, b2, se1, se2, if (is.null(cor)) 0 else cor, scale_model)
  fit_mixture_data(md, is.null(cor), scale_model, nullweight, control)
}

# The posterior table of a mixture fit for data `md` (mixture_input()):
# means and sds in data units with one sigma, z units with per-pair
# standard errors (the effect-scale columns are added from them), in chunks
# of a default dorvane_fit().
mixture_table <- function(mfit, md = mfit$data) {
  unit <- if (md$common) as.list(md$ref) else list(1, 1)
  mixture_posterior_table(md, mfit$components, mfit$weights, unit, dorvane_control()$chunk_size)
}
