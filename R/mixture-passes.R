# The mixture fit's passes over all the pairs: the log-likelihood of the
# fitted weights, the largest effect the data suggest (for the grid of
# scales) and the sums behind the start of the noise correlation. Every
# other step of the fit works on subsamples of at most 50,000 pairs.
#
# A pass runs chunk by chunk, here or on the workers that keep the data
# (resident.R), and its per-chunk results are combined in chunk order, so
# any number of workers gives the bits of one process. A worker turns its
# chunk of the data as given into the mixture's view itself, through
# mixture_view() as the fit does.

# Attaches the workers, if any, to the mixture's data `md` (made from the
# pairs `d` and standard errors `se`): the data are sent once (with the
# standard errors where the passes need them), or found on the workers
# (update()), or inherited by workers forked for this fit, in chunks of
# `chunk_size` pairs. Returns `md` with `workers` (NULL: every pass runs
# here).
mixture_attach_workers <- function(md, d, sigma, se, scale_model, workers, chunk_size, keep) {
  md$workers <- NULL
  per_pair <- !is.null(se) && scale_model == "effect"
  shipped <- if (per_pair) list(w1 = d$w1, w2 = d$w2, se1 = se$se1, se2 = se$se2) else list(w1 = d$w1, w2 = d$w2)
  # Data kept by a fit that did not send the standard errors go again.
  if (inherits(workers, "dorvane_resident") && per_pair && !isTRUE(workers$has_se)) workers <- workers$cluster
  handle <- open_shares(shipped, workers, chunk_size)
  if (is.null(handle)) return(md)
  close <- resident_closer(handle, release = inherits(workers, "cluster") && !keep)
  # The workers form each chunk's view with mixture_view(): z-scores under
  # the z model are pairs of unit noise.
  view <- list(sigma = if (is.null(se)) sigma else if (!per_pair) c(1, 0, 1), per_pair = per_pair, ref = md$ref)
  md$workers <- list(
    # `r` at the time of the pass: the noise correlation's search moves it.
    map = function(fun, args, r) {
      guard_own_workers(resident_chunk_map(handle, mixture_worker_chunk, view, r, fun, args), handle, close)
    },
    close = close,
    handle = handle
  )
  md
}

# fun(part, ...) for each chunk of `chunk_size` pairs of the mixture's
# data (the workers' chunks, if the data have them), `part` its rows in
# the mixture's view (mixture_rows()); the values in chunk order.
mixture_chunk_values <- function(md, fun, args, chunk_size) {
  if (!is.null(md$workers)) return(md$workers$map(fun, args, md$r))
  lapply(seq_len(if (md$n) count_chunks(md$n, chunk_size) else 0), function(j) {
    do.call(fun, c(list(mixture_rows(md, chunk_rows(j, md$n, chunk_size), products = FALSE)), args))
  })
}

# On a worker: the chunk (list(w1, w2), with se1, se2 if sent) in the
# mixture's view, as mixture_rows() of the whole view gives it.
mixture_worker_chunk <- function(chunk, view, r, fun, args) {
  se <- if (view$per_pair) list(se1 = chunk$se1, se2 = chunk$se2)
  do.call(fun, c(list(mixture_view(chunk, view$sigma, se, r, "effect", view$ref)), args))
}

# Adds per-chunk numbers (or vectors) in chunk order, from 0.
add_in_chunk_order <- function(parts, zero = 0) {
  total <- zero
  for (part in parts) total <- total + part
  total
}

# sum_i log sum_k pi_k N(z_i; 0, M_ik) of one chunk and the null's alone
# (component 1), in one compiled pass.
mixture_loglik_chunk <- function(part, comp, log_pi) mixture_log_marginal(part, comp, log_pi)

# The log-likelihoods over all the pairs of the mixture `comp`, `pi` and
# of its null alone, in chunks (on the workers, if the data have them).
mixture_total_logliks <- function(md, comp, pi, chunk_size) {
  add_in_chunk_order(mixture_chunk_values(md, mixture_loglik_chunk, list(comp, log(pi)), chunk_size), c(0, 0))
}

# The weights fit `w` with its log-likelihood over all the pairs (and the
# penalised one): one pass, once its components are final, unless the fit
# was on all the pairs and has it already. The same pass gives the null's
# log-likelihood (`null_loglik`, which fit_mixture_data() reports).
with_total_loglik <- function(md, w, nullweight, chunk_size) {
  w$null_loglik <- NULL
  if (is.null(w$loglik)) {
    totals <- mixture_total_logliks(md, w$components, w$weights, chunk_size)
    w$loglik <- totals[1]
    w$null_loglik <- totals[2]
  }
  w$penalized_loglik <- w$loglik + (nullweight - 1) * log(w$weights[1])
  w
}

# The largest effect standard deviation the data suggest (see
# largest_effect_sd()): the largest of the chunks' (a maximum, so exact in
# any order).
mixture_effect_sd_max <- function(md, chunk_size) {
  max(0, unlist(mixture_chunk_values(md, mixture_effect_sd_chunk, list(), chunk_size)))
}

mixture_effect_sd_chunk <- function(part) largest_effect_sd(part$z1, part$z2, part$a1, part$a2)

# Over the pairs whose z-scores are both below 2 in size: the sums of
# z1 z2, z1^2, z2^2 and their count, added in chunk order.
mixture_small_sums <- function(md, chunk_size) {
  add_in_chunk_order(mixture_chunk_values(md, mixture_small_sums_chunk, list(), chunk_size), c(0, 0, 0, 0))
}

mixture_small_sums_chunk <- function(part) {
  small <- abs(part$z1) < 2 & abs(part$z2) < 2
  small <- small & is.finite(part$z1) & is.finite(part$z2)
  z1 <- part$z1[small]
  z2 <- part$z2[small]
  c(sum(z1 * z2), sum(z1 * z1), sum(z2 * z2), sum(small))
}
