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
# power; so only up to `mixture_companion_n` pairs. The shares of the two
# single-coordinate classes then take Laplace's rule
# (single_coordinate_succession()).
mixture_companion_n <- 10000L
with_single_coordinate_shapes <- function(md, w, nullweight, control) {
  if (md$n > mixture_companion_n) return(w)
  comp <- w$components
  shared <- comp$kind %in% c("shared", "data") & comp$u11 > 0 & comp$u22 > 0
  if (!any(shared)) return(w)
  one <- function(kind, u11, u22) {
    data.frame(kind = kind, rho = NA, scale = sqrt(pmax(u11, u22)), u11 = u11, u12 = 0, u22 = u22, det_u = 0)
  }
  add1 <- !any(comp$kind == "w1")
  add2 <- !any(comp$kind == "w2")
  extra <- rbind(if (add1) one("w1", comp$u11[shared], 0), if (add2) one("w2", 0, comp$u22[shared]))
  all <- rbind(comp[c("kind", "rho", "scale", "u11", "u12", "u22", "det_u")], extra)
  pi <- c(w$weights, rep(0, NROW(extra)))
  if (!is.null(extra)) {
    idx <- even_subsample(md$n, control$mixture_refit_n)
    refit <- mixture_weights(mixture_loglik_matrix(md, all, idx, extra = 1L), nullweight, control$mixsqp, x0 = pi)
    pi <- refit$weights
    w$status <- refit$status
  }
  # A companion the refit gives no weight takes its share of the rule in
  # proportion to the weight of the shared component it stands beside.
  beside <- c(rep(0, nrow(comp)), if (add1) w$weights[shared], if (add2) w$weights[shared])
  fitted <- pi > 0
  pi <- single_coordinate_succession(all$kind, pi, md$n, beside)
  keep <- pi > 0
  # The weights the rule alone gives are not the data's: BIC does not
  # count them (mixture_df(), mixture_diagnostics()).
  w$given <- sum(keep & !fitted)
  keep[1] <- TRUE
  w$components <- all[keep, , drop = FALSE]
  w$weights <- pi[keep]
  w$loglik <- NULL
  w$refit <- NULL
  with_total_loglik(md, w, nullweight, control$chunk_size)
}

# The weights `pi` of components of kinds `kind` with each class of
# effects in one coordinate alone ("w1", "w2") given Laplace's rule of
# succession within the signal: the signal's n * (1 - pi0) expected pairs
# m, a class's expected count c, its share of the signal (c + 1) / (m + 2)
# in place of c / m, the shared components giving up the difference and
# the null's weight unchanged. The maximum-likelihood share is c / m, and
# where a few hundred pairs cannot tell a handful of single-coordinate
# effects from shared ones it is often zero: a plug-in prior then says
# there are none, and the zero coordinate of such a pair takes the other
# one's sign. At 300 pairs of three-part effects (about nine in each
# coordinate alone) the sign list of w1 at 10 % held 0.116 false signs
# (300 data sets; the true prior 0.080), most of them pairs with no effect
# in w1; with the rule 0.107, the signal list and every list's power
# unchanged (bench/mixture, o_n300). Its pull fades as 1 / m, and by a few
# thousand pairs it moves no list (o_n2000, o_n5000). `beside`: where a
# class has no weight at all, how its share is spread over its components.
single_coordinate_succession <- function(kind, pi, n, beside) {
  signal <- 1 - pi[1]
  if (signal <= 0) return(pi)
  m <- n * signal
  out <- pi * m / (m + 2)
  for (k in c("w1", "w2")) {
    at <- kind == k
    share <- sum(pi[at])
    spread <- if (share > 0) pi[at] else if (sum(beside[at]) > 0) beside[at] else rep(1, sum(at))
    out[at] <- signal * (n * share + 1) / (m + 2) * spread / sum(spread)
  }
  out[1] <- pi[1]
  out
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
    grid_size = w$grid_size, fitted_on = w$fitted_on, status = w$status, given = w$given %||% 0L,
    null_loglik = (w$null_loglik %||% mixture_total_loglik(md, w$components[1L, , drop = FALSE], 1,
      control$chunk_size)) -
      md$log_jacobian)
}
