# The posterior of each pair under the mixture prior.
#
# Given component k, with W = A U A in the pair's z units and M = W + R,
# theta (z units) is N(mu, C) with
#   mu = W M^-1 z = (det(W) I + W adj(R)) z / det M,
#   C  = W M^-1 R = (det(W) R + det(R) W) / det M,
# both closed forms (adj is linear on 2 x 2 matrices and W adj(W) =
# det(W) I), exact for singular W: where W has no variance in a
# coordinate, mu and C are exactly zero there. The component's posterior
# weight is pi_k N(z; 0, M_k) normalised in the log domain. The point mass
# and every component without variance in coordinate j put theta_j at
# exactly zero, which counts as a false sign in lfsr_j:
#   lfsr_j = P(theta_j = 0) + min(P(theta_j > 0), P(theta_j < 0)),
# each tail summed from the components' normal tails, so a small lfsr is
# never 1 minus something close to 1. Variances use the law of total
# variance (within plus between components), which does not cancel.

# The posterior mean, variances and covariance of component k, z units,
# per pair; C12 = (det(W) r + det(R) w12) / det M. `unit` (per
# coordinate, one number or one per pair) turns z units into the
# effects' units, for the difference d = unit1 theta1 - unit2 theta2: its
# variance c' C c = (det(W) c' R c + det(R) c' W c) / det M with c =
# (unit1, -unit2) is a sum of two non-negative terms, and a component
# under which d has (relatively) no prior variance, c' W c, as the
# rank-one shapes of equal effects, puts d at exactly zero.
# `module` uses the compiled posterior-mean routine for the mean, which
# needs one covariance for all pairs and a non-singular component.
component_posterior <- function(md, comp, k, module = FALSE, unit = c(1, 1)) {
  m <- marginal_covariance(md, comp, k)
  r <- md$r
  det_r <- (1 - r) * (1 + r)
  if (module && module_can_take(md, comp, k)) {
    mean <- module_postmean(md$z1, md$z2, c(m$u11, m$u12, m$u22), c(1, r, 1), rep_len(1, length(md$z1)))
    mean1 <- mean$mean1
    mean2 <- mean$mean2
  } else {
    mean1 <- ((m$det_u + m$u11 - r * m$u12) * md$z1 + (m$u12 - r * m$u11) * md$z2) / m$det
    mean2 <- ((m$u12 - r * m$u22) * md$z1 + (m$det_u + m$u22 - r * m$u12) * md$z2) / m$det
  }
  c1 <- unit[[1]]
  c2 <- unit[[2]]
  prior_diff <- c1 * c1 * m$u11 + c2 * c2 * m$u22 - 2 * c1 * c2 * m$u12
  spread <- c1 * c1 * m$u11 + c2 * c2 * m$u22
  no_diff <- prior_diff <= difference_tolerance * spread
  noise_diff <- (c1 - c2)^2 + 2 * (1 - r) * c1 * c2
  var_diff <- (m$det_u * noise_diff + det_r * pmax(prior_diff, 0)) / m$det
  mean_diff <- c1 * mean1 - c2 * mean2
  var_diff[no_diff] <- 0
  mean_diff[no_diff] <- 0
  list(mean1 = mean1, mean2 = mean2,
    var1 = (m$det_u + det_r * m$u11) / m$det, var2 = (m$det_u + det_r * m$u22) / m$det,
    cov12 = (m$det_u * r + det_r * m$u12) / m$det, mean_diff = mean_diff, var_diff = var_diff)
}

# A component's prior variance of the difference at or below this share
# of the coordinates' is none: rounding leaves about 1e-16 of it where a
# shape makes the effects exactly equal.
difference_tolerance <- 1e-10

module_can_take <- function(md, comp, k) {
  length(md$a1) == 1L && length(md$a2) == 1L && comp$det_u[k] > 0
}

# log pi_k + log N(z; 0, M_k), pairs by components.
mixture_log_weights <- function(md, comp, pi) {
  sweep(mixture_loglik_matrix(md, comp), 2L, log(pi), `+`)
}

# The table's per-pair work (the weights, class sums, means, variances and
# sign rates above) runs compiled, pair by pair over the components, in
# src/passes/mixture_posterior.cpp, with component_posterior()'s
# arithmetic and R's pnorm() for the tails; the R code it replaced is the
# tests' reference (tests/testthat/helper-mixture-passes.R). A class's
# complement is the sum over the other classes, never 1 minus a
# probability near 1, and the class sums and sign rates are capped at 1
# (sums of the posterior weights can round above it).

# lfdr alone, with mixture_posterior_chunk()'s bits.
mixture_lfdr <- function(md, comp, pi) {
  .Call(C_passes_posterior_lfdr$address, as.double(md$z1), as.double(md$z2), as.double(md$a1),
    as.double(md$a2), as.double(md$r), passes_components(comp), as.double(log(pi)))
}

# The posterior columns `columns` (of the table's; NULL: every one) of a
# chunk; mean_diff (and the difference's sign rate) in the units `unit`
# of component_posterior() (per coordinate, one number or one per pair),
# the other means and sds in z units. Each column has the same bits
# whichever others are asked for.
mixture_posterior_chunk <- function(md, comp, pi, unit = c(1, 1), columns = NULL) {
  .Call(C_passes_posterior_table$address, as.double(md$z1), as.double(md$z2), as.double(md$a1),
    as.double(md$a2), as.double(md$r), passes_components(comp), as.double(log(pi)), as.double(unit[[1]]),
    as.double(unit[[2]]), if (!is.null(columns)) as.character(columns))
}

# What kind of effect each component gives: "null", "only1", "only2" or
# "shared", by which coordinates it has variance in.
component_class <- function(comp) {
  c("null", "only1", "only2", "shared")[1L + (comp$u11 > 0) + 2L * (comp$u22 > 0)]
}

# The posterior of each pair as a mixture of bivariate normals (point
# masses where a variance is zero), z units: `weight` is the pairs by
# components matrix of posterior weights, and each of mean1, mean2, var1,
# var2, cov12 the same shape (the null's all zero).
mixture_posterior_parts <- function(md, comp, pi) {
  logw <- mixture_log_weights(md, comp, pi)
  weight <- exp(logw - row_logsumexp(logw))
  K <- nrow(comp)
  out <- list(weight = weight)
  for (col in c("mean1", "mean2", "var1", "var2", "cov12")) out[[col]] <- matrix(0, md$n, K)
  for (k in seq_len(K)[-1L]) {
    p <- component_posterior(md, comp, k)
    for (col in c("mean1", "mean2", "var1", "var2", "cov12")) out[[col]][, k] <- p[[col]]
  }
  # A coordinate without variance under a component is exactly zero.
  for (j in 1:2) {
    none <- comp[[paste0("u", j, j)]] == 0
    out[[paste0("var", j)]][, none] <- 0
    out[[paste0("mean", j)]][, none] <- 0
    out$cov12[, none] <- 0
  }
  out
}
