# The noise correlation, when it is not given, by maximum likelihood
# jointly with the mixture weights: the profile log-likelihood of r (the
# weights refitted at each r) maximised over r on an evenly spaced
# subsample with a coarser grid of scales. The null and the smallest
# components pin the noise's own shape, while the shared components absorb
# the signal's correlation, so the two are told apart. A correlation taken
# from the pairs that merely look null (all |z| small) is biased towards
# zero by the truncation and towards the signal's correlation by the weak
# signals left in, which is why the joint fit is used.

# Two stages. The pilot: the components are those that carry weight at
# the moment start on the coarse grid, which keeps each profile
# evaluation cheap, and the weights are refitted at every r on at most
# `mixture_coarse_n` pairs (dorvane_control()). Its unpruned maximum-likelihood weights include
# components that trade against the noise's own shape (on shared plus
# single-coordinate effects with a true 0.4 a pilot on 20,000 pairs came
# out 0.4031, SE 0.0012 over 48 data sets; profiling the true prior gives
# 0.4007). So the mixture is then fitted at the pilot, pruned as any fit
# is, and r is profiled again on at most `mixture_refit_n` pairs over the components
# that fit keeps (0.4011): those are close to the effects' real shapes and
# leave the noise's shape to r. The pilot only has to land near the
# optimum and pick the components, so its fewer pairs cost little: over
# 28 such data sets the estimate moved by a median of 5e-7 (at most
# 0.005) from a pilot on all 20,000 pairs, and the fit took half the time
# (0.85 against 1.71 s, 14 fits running at once).
# Returns the estimate and that fit (fit_mixture_union()), which the fit
# at the estimate starts from.
noise_cor_stages <- function(md, nullweight, data_shape, control) {
  # Profiled on the bulk of the pairs: gross outliers pull it anywhere.
  bulk <- bulk_rows(md)
  sub <- mixture_rows(md, bulk[even_subsample(length(bulk), control$mixture_refit_n)])
  tol <- control$mixture_cor_tol
  md$r <- pilot_noise_cor(md, nullweight, control)
  fit <- fit_mixture_union(md, nullweight, data_shape, control)
  list(r = profile_noise_cor(sub, fit$components, nullweight, md$r + c(-0.05, 0.05), tol / 10, control$mixsqp),
    fit = fit)
}

# The pilot alone: within a few thousandths of the full estimate, at the
# cost of a few solves on `control$mixture_coarse_n` pairs, so it is also
# how a given correlation is checked against the data.
pilot_noise_cor <- function(md, nullweight, control) {
  bulk <- bulk_rows(md)
  pilot_rows <- mixture_rows(md, bulk[even_subsample(length(bulk), control$mixture_coarse_n)])
  md$r <- moment_cor(md, control$chunk_size)
  pilot_rows$r <- md$r
  coarse <- mixture_grid_for(md, 2)
  start <- mixture_weights(mixture_loglik_matrix(pilot_rows, coarse, extra = 1L), nullweight, control$mixsqp)
  comp <- near_components(mixture_grid_for(md, sqrt(2)), coarse[start$weights > 0, , drop = FALSE], sqrt(2))
  profile_noise_cor(pilot_rows, comp, nullweight, md$r + c(-0.2, 0.2), control$mixture_cor_tol, control$mixsqp)
}

# The estimate alone, for a prior that takes the noise correlation from
# the mixture.
estimate_noise_cor <- function(md, nullweight, control) {
  noise_cor_stages(md, nullweight, TRUE, control)$r
}

# The r in `bracket` (searched over the whole range if the optimum is at
# its edge) that maximises the penalised log-likelihood of the pairs
# `sub` under the components `comp`, their weights refitted at each r
# (mixsqp with the settings `mixsqp`).
profile_noise_cor <- function(sub, comp, nullweight, bracket, tol, mixsqp) {
  # Each evaluation starts from the weights of the nearest r evaluated
  # before it: the weights move little with r, and from near its optimum
  # the solver skips its EM steps and takes a few iterations.
  seen_r <- numeric(0)
  seen_weights <- list()
  profile <- function(r) {
    sub$r <- r
    x0 <- if (length(seen_r)) seen_weights[[which.min(abs(seen_r - r))]]
    fit <- mixture_weights(mixture_loglik_matrix(sub, comp, extra = 1L), nullweight, mixsqp, x0 = x0)
    seen_r <<- c(seen_r, r)
    seen_weights[[length(seen_r)]] <<- fit$weights
    fit$penalized_loglik
  }
  lo <- max(-0.99, bracket[1])
  hi <- min(0.99, bracket[2])
  r <- stats::optimize(profile, c(lo, hi), maximum = TRUE, tol = tol)$maximum
  if (r - lo < 2 * tol || hi - r < 2 * tol) {
    r <- stats::optimize(profile, c(-0.99, 0.99), maximum = TRUE, tol = tol)$maximum
  }
  r
}

# A start: the correlation of the pairs whose z-scores are both below 2 in
# size (biased, but close enough to bracket the optimum), summed in chunks
# of `chunk_size`.
moment_cor <- function(md, chunk_size) {
  sums <- mixture_small_sums(md, chunk_size)
  # (Pairs at exactly zero give no spread to correlate.)
  if (sums[4] < 10 || !(sums[2] > 0 && sums[3] > 0)) return(0)
  r <- sums[1] / sqrt(sums[2] * sums[3])
  # The square truncates a correlated normal, which shrinks r; undo most
  # of it for the start.
  max(-0.9, min(0.9, 1.3 * r))
}
