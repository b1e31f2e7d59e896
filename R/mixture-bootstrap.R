# The sampling error of the mixture's weights, by a Bayesian bootstrap of
# the pairs they were fitted on: each replicate gives the pairs
# exponential weights (scaled to sum to n) and solves the same penalised
# problem (mixture-weights.R) with them as mixsqp's row weights, the
# penalty's pseudo-row keeping its weight. The components are those the
# fit kept, held fixed: the choice among them, the grid and the noise
# correlation are not resampled. Row weights instead of resampled rows:
# the n x K matrix is formed and scaled once for all the replicates, and
# no pair drops out of a replicate.

# B x K weights of the components `comp` (the null first) on the view
# `md`, each replicate's solve started from the fit's weights `weights`;
# components the fit gave no weight keep none. `mixsqp`: the solver's
# settings (dorvane_control()'s).
mixture_weights_bootstrap <- function(md, comp, weights, nullweight, B, mixsqp) {
  on <- union(1L, which(weights > 0))
  out <- matrix(0, B, length(weights))
  out[, on] <- rep(weights[on], each = B)
  if (length(on) == 1L) return(out)
  lik <- scaled_likelihood(mixture_loglik_matrix(md, comp[on, , drop = FALSE], extra = 1L), nullweight)
  data_rows <- seq_len(lik$n)
  for (b in seq_len(B)) {
    g <- stats::rexp(lik$n)
    lik$row_weights[data_rows] <- g * (lik$n / sum(g))
    out[b, on] <- scaled_weights(lik, seq_along(on), mixsqp, x0 = weights[on])$weights
  }
  out
}
