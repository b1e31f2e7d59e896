# The components of the mixture prior
#   theta ~ pi0 delta_0 + sum_k pi_k N(0, U_k):
# a point mass at zero and normal components whose covariances are shapes
# (an effect in w1 only, in w2 only, shared with a correlation on a grid
# from -1 to 1, and optionally a shape taken from the data) times a grid of
# scales. Shapes are in reference units: each coordinate divided by a
# reference scale (the noise standard deviation with one sigma, the median
# standard error with per-pair ones), so the grid, and the fit, are the same
# in any units. Each component carries its determinant, formed from the
# shape's parameters rather than from its entries, so that rank-one shapes
# have determinant exactly zero.

# Correlations of the shared shapes; +-1 are the rank-one shapes of equal
# (or opposite) effects in the effects' own units (see
# mixture_components()).
mixture_shared_rhos <- c(-1, -0.75, -0.5, -0.25, 0, 0.25, 0.5, 0.75, 0.9, 1)

# The grid's steps of scale. The weights are found on the coarse grid
# first and refined on the fine one around the scales that carry weight
# (fit_mixture_weights()). The fine step sets how far the kept components
# can sit from the effects' true scale: pruning (mixture-form.R) leaves
# one component where a slab's scale falls between two grid scales, and a
# component narrower than the slab takes a larger share of signal to
# match its tails (a wider one a smaller share), so the share, and the
# lfdr near a list's edge, moved with where the truth fell on the grid. At
# a factor sqrt(2) the share came out 3 % high on one normal slab with
# per-pair standard errors (20,000 pairs), 7 % high on the normal model
# and 3.5 % low on shared plus single-coordinate effects; at 2^(1/8) (a
# kept scale within 4.4 % of any scale) the three are 0.1011, 0.0999 and
# 0.1000 for a true 0.1 (bench/mixture, 100 data sets each). The refit's
# larger set of components (about 81 instead of 27) costs about 1.7 times
# the fit's time at 20,000 pairs.
mixture_coarse_step <- 2
mixture_fine_step <- 2^(1 / 8)

# Scales (prior standard deviations in reference units) from a tenth of
# the smallest noise standard deviation to twice the largest effect the
# data suggest, in steps of `step`. `noise_sd` and `effect_sd` are in
# reference units.
mixture_scales <- function(noise_sd_min, effect_sd_max, step = mixture_fine_step) {
  lo <- noise_sd_min / 10
  hi <- max(2 * effect_sd_max, 8 * lo)
  exp(seq(log(lo), log(hi) + log(step) / 2, by = log(step)))
}

# The largest effect standard deviation the data suggest, per coordinate in
# reference units: sqrt(max(b^2 - se^2)) over the pairs (0 if none
# exceeds its noise). z are the z-scores, a = ref / se (so b / ref = z / a).
largest_effect_sd <- function(z1, z2, a1, a2) {
  excess <- function(z, a) max(0, ((z * z - 1) / (a * a))[is.finite(z)])
  sqrt(max(excess(z1, a1), excess(z2, a2)))
}

# The grid's scales reach twice the largest effect and its determinants
# go as the fourth power of a scale, so a pair more than this many noise
# standard deviations from zero would overflow them (or need thousands of
# scales to reach); no measurement is that precise.
mixture_z_limit <- 1e30

# An error naming the coordinate (`names`) that holds such a pair.
check_mixture_range <- function(md, names = c("w1", "w2")) {
  for (j in 1:2) {
    z <- md[[paste0("z", j)]]
    far <- first_far(z, mixture_z_limit, strict = FALSE)
    if (!is.na(far)) {
      stop_row(names[j], paste0("holds a value ", format(abs(z[far]), digits = 3), " times its noise standard ",
        "deviation from zero ("), far, paste0("), beyond what the mixture prior's grid of scales reaches (",
        format(mixture_z_limit), "); check the data's units, or leave such pairs out"), "pair", "pair")
    }
  }
  invisible(md)
}

# A table of components: kind ("null", "w1", "w2", "shared", "data"),
# rho (the shape's correlation; NA for null and single-coordinate shapes),
# scale (the standard deviation of the larger coordinate), the packed
# covariance u11, u12, u22 and its determinant det_u, all in reference
# units. `data_shape` is an optional covariance (packed, reference units)
# whose shape is added to the grid. `ref`: the reference scales (data
# units per reference unit); the rank-one shapes (rho = +-1) have sds in
# the ratio ref2 : ref1, so that their effects are exactly equal (or
# opposite) in the data's units, not in reference units.
mixture_components <- function(scales, rhos = mixture_shared_rhos, data_shape = NULL, ref = c(1, 1)) {
  rank_one <- abs(rhos) == 1
  ratio <- ref[1] / ref[2]
  d1 <- ifelse(rank_one, 1 / max(1, ratio), 1)
  d2 <- ifelse(rank_one, ratio / max(1, ratio), 1)
  shapes <- data.frame(kind = c("w1", "w2", rep("shared", length(rhos))),
    rho = c(NA, NA, rhos), d1 = c(1, 0, d1), d2 = c(0, 1, d2))
  data_shape <- resolvable_shape(data_shape)
  if (!is.null(data_shape)) {
    sd <- sqrt(data_shape[c(1, 3)])
    rho <- max(-1, min(1, data_shape[2] / (sd[1] * sd[2])))
    shapes <- rbind(shapes, data.frame(kind = "data", rho = rho, d1 = sd[1] / max(sd), d2 = sd[2] / max(sd)))
  }
  grid <- shapes[rep(seq_len(nrow(shapes)), each = length(scales)), ]
  s2 <- rep(scales * scales, nrow(shapes))
  rho <- ifelse(is.na(grid$rho), 0, grid$rho)
  out <- data.frame(
    kind = grid$kind, rho = grid$rho, scale = sqrt(s2),
    u11 = s2 * grid$d1 * grid$d1, u12 = s2 * rho * grid$d1 * grid$d2, u22 = s2 * grid$d2 * grid$d2,
    det_u = s2 * s2 * (grid$d1 * grid$d2)^2 * (1 - rho) * (1 + rho)
  )
  rbind(data.frame(kind = "null", rho = NA, scale = 0, u11 = 0, u12 = 0, u22 = 0, det_u = 0), out)
}

# A shape whose standard deviation in one coordinate is below this share
# of the other's is taken at its singular limit, that coordinate exactly
# zero. Such a shape (the normal prior's V on effects present in one
# coordinate only came out with sds 2.93 and 0.011, correlation -0.999)
# fits the data as well as "an effect in the other coordinate only", but
# under it the small coordinate takes the large one's sign with near
# certainty: every pair of the large coordinate's sign list entered the
# small one's too, all of them false. The data cannot tell the two
# hypotheses apart, and the singular limit is the one that claims no sign
# it cannot see. At a tenth the weaker coordinate of the normal model
# (sds 2 and 1.4) keeps its sign list's power.
mixture_resolvable_ratio <- 0.1

# The shape `v` (packed) as the grid takes it: NULL if it is a
# single-coordinate shape at its singular limit (the grid holds those
# already) or not a covariance at all.
resolvable_shape <- function(v) {
  if (is.null(v) || !all(is.finite(v)) || any(v[c(1, 3)] < 0)) return(NULL)
  sd <- sqrt(v[c(1, 3)])
  if (min(sd) <= mixture_resolvable_ratio * max(sd)) return(NULL)
  v
}

# The grid of components for the data: scales from a tenth of the smallest
# noise sd to twice the largest effect sd (reference units), `step` apart,
# times the shapes (with `data_shape`, packed, reference units, if given).
# `md$effect_sd_max`, if the fit has found it already, saves a pass.
mixture_grid_for <- function(md, step = mixture_fine_step, data_shape = NULL) {
  noise_min <- min(1 / md$a1, 1 / md$a2)
  scales <- mixture_scales(noise_min, md$effect_sd_max %||% largest_effect_sd(md$z1, md$z2, md$a1, md$a2), step)
  mixture_components(scales, data_shape = data_shape, ref = md$ref)
}
