# The mixture's view of the data, built here only: z-scores, a = ref / se
# per coordinate (1 where the noise is the same for every pair), the
# noise correlation and the reference scales (data units per reference
# unit). The fit, the posterior's chunks and the workers' chunks all form
# it through mixture_view(), so each pair gets the same bits wherever it
# is viewed.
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

# The view of the pairs `d` (list(w1, w2)) as the fit and the posterior
# get them: the pairs as given with one sigma (packed), or z-scores with
# their standard errors `se` (list(se1, se2)); `r` the noise correlation.
# `ref`, for per-pair standard errors on the effects' own scale: the
# reference scales of a fit whose pairs (or new pairs) these are, instead
# of the pairs' own medians (a chunk is viewed on its fit's scales; with
# one sigma the scales are the noise sds either way).
mixture_view <- function(d, sigma, se, r, scale_model = "effect", ref = NULL) {
  if (is.null(se)) {
    s <- sqrt(sigma[c(1, 3)])
    return(mixture_from_z(d$w1 / s[1], d$w2 / s[2], s[1], s[2], r))
  }
  mixture_from_z(d$w1, d$w2, se$se1, se$se2, r, scale_model, ref)
}

# The same from z-scores and standard errors se1, se2 (one number each for
# one sigma, or one per pair). ref is the reference scale of each
# coordinate: the standard errors themselves with one sigma, their medians
# with per-pair ones (or the fit's, `ref`), and 1 (z units) for the z
# model. log_jacobian turns the z-scores' log-likelihood into the data's;
# a view on a fit's reference scales (a chunk) needs none.
mixture_from_z <- function(z1, z2, se1, se2, cor, scale_model = "effect", ref = NULL) {
  on_fit_scales <- !is.null(ref)
  common <- !on_fit_scales && length(se1) == 1L && length(se2) == 1L
  if (!on_fit_scales) {
    ref <- if (common) c(se1, se2) else if (scale_model == "z") c(1, 1) else c(stats::median(se1), stats::median(se2))
  }
  per_pair <- !common && scale_model == "effect"
  a1 <- if (per_pair) ref[1] / se1 else 1
  a2 <- if (per_pair) ref[2] / se2 else 1
  md <- mixture_data(z1, z2, a1, a2, cor, ref, products = FALSE)
  if (!on_fit_scales) md$log_jacobian <- sum(log(se1) + log(se2)) * (if (common) md$n else 1)
  md$common <- common
  md
}
