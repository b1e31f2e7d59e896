# The noise correlation, when it is not given, by maximum likelihood
# jointly with the mixture weights: the profile log-likelihood of r (the
# weights refitted at each r) maximised over r on an evenly spaced
# subsample with a coarser grid of scales. The null and the smallest
# components pin the noise's own shape, while the shared components absorb
# the signal's correlation, so the two are told apart. A correlation taken
# from the pairs that merely look null (all |z| small) is biased towards
# zero by the truncation and towards the signal's correlation by the weak
# signals left in, which is why the joint fit is used.

# `md` is the mixture's data (its r is the start's); the components are
# those that carry weight at the start on the coarse grid, which keeps
# each profile evaluation cheap; the weights are refitted at every r on at
# most `sub_n` pairs.
estimate_noise_cor <- function(md, nullweight, coarse_n = 5000L, sub_n = 20000L, tol = 1e-3) {
  md$r <- moment_cor(md)
  coarse <- mixture_grid_for(md, 2)
  start <- mixture_weights(mixture_loglik_matrix(md, coarse, even_subsample(md$n, coarse_n), extra = 1L),
    nullweight)
  comp <- near_components(mixture_grid_for(md, sqrt(2)), coarse[start$weights > 0, , drop = FALSE], sqrt(2))
  sub <- mixture_rows(md, even_subsample(md$n, sub_n))
  profile <- function(r) {
    sub$r <- r
    mixture_weights(mixture_loglik_matrix(sub, comp, extra = 1L), nullweight)$penalized_loglik
  }
  lo <- max(-0.99, md$r - 0.2)
  hi <- min(0.99, md$r + 0.2)
  r <- stats::optimize(profile, c(lo, hi), maximum = TRUE, tol = tol)$maximum
  # An optimum at the edge of the bracket: search the whole range.
  if (r - lo < 2 * tol || hi - r < 2 * tol) {
    r <- stats::optimize(profile, c(-0.99, 0.99), maximum = TRUE, tol = tol)$maximum
  }
  r
}

# A start: the correlation of the pairs whose z-scores are both below 2 in
# size (biased, but close enough to bracket the optimum).
moment_cor <- function(md) {
  sums <- mixture_small_sums(md)
  if (sums[4] < 10) return(0)
  r <- sums[1] / sqrt(sums[2] * sums[3])
  # The square truncates a correlated normal, which shrinks r; undo most
  # of it for the start.
  max(-0.9, min(0.9, 1.3 * r))
}
