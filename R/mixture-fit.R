# Fitting the mixture prior: the grid of components, the noise
# correlation if it is not given, the weights (the data in the mixture's
# view, mixture-view.R).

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

# The whole fit on the mixture's data `md` (mixture_view()), with the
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
