# Which form of the mixture the data support. The full grid (every shape
# at every scale) can always raise the likelihood a little, and on data
# that one normal slab explains it does so with a few small weights on
# single-coordinate shapes: each puts P(theta_j = 0) into lfsr_j and cuts
# the strength the slab's correlation lends to the weaker coordinate, so
# sign lists lose power for no real gain in fit. The restricted form, the
# null and the data's own shape (the normal prior's V) at every scale, is
# a scale mixture of one shape: it still takes heavy tails, rank-one and
# mixed tiny-and-large effects. Both are fitted the same way, and the full
# grid is kept only if it beats the restricted form by BIC,
#   -2 log L + (number of non-zero weights) log n,
# the standard penalty for a weight (consistent: with effects really
# present in one coordinate only, as in data with shared and
# condition-specific effects, the gain grows with n and the full grid is
# chosen).

mixture_forms <- c(full = "every shape at every scale",
  scale = "a scale mixture of the data's shape")

# The scale-mixture form of a grid of components: the null and the data's
# shape at each scale.
scale_mixture_grid <- function(grid) grid[grid$kind %in% c("null", "data"), , drop = FALSE]

# BIC of a weights fit (fit_mixture_weights()) on n pairs; the weights sum
# to one, so the null's weight is not a free parameter.
mixture_bic <- function(w, n) -2 * w$loglik + (length(w$weights) - 1L) * log(n)

# The fit of the form BIC prefers, of the full grid's fit `full` and the
# scale mixture's `scale` (NULL where the data's shape could not be
# fitted), with the form's name and both BICs.
choose_mixture_form <- function(full, scale, n) {
  bic <- c(full = mixture_bic(full, n), scale = if (!is.null(scale)) mixture_bic(scale, n) else NA_real_)
  form <- if (!is.na(bic[["scale"]]) && bic[["scale"]] <= bic[["full"]]) "scale" else "full"
  out <- if (form == "scale") scale else full
  out$form <- form
  out$bic <- bic
  out
}

# The same per weight, within a form: a component is kept only if it
# raises the log-likelihood by more than BIC's log(n) / 2, so weights
# fitted to noise go. Without this the maximum-likelihood weights put a
# share of about 1 % (at 20,000 pairs, 10 % signal) on components little
# wider than the noise, which take it from the null and lower the lfdr of
# pairs near a list's edge below what the generating prior gives: the
# signal list's false discovery proportion came out 0.002 to 0.003 above
# the true prior's at 10 %. Backward elimination, lightest component
# first: a component goes if dropping it (the other weights refitted, from
# the current ones) loses less than the penalty; the sweeps repeat until
# one drops nothing, since a drop can make another component dispensable.
# Lightest first rather than cheapest drop first: the weights fitted to
# noise are the light ones, so most trials are drops and a sweep costs
# about one solve per component instead of one per component and drop.
# Either way every component left passes the test against the others,
# the last one against the null alone: on noise a fit can end with all
# its weight on the null (no pair is then called signal, and
# mixture_diagnostics() says so). Untested, the last component kept a
# weight fitted to noise, up to 1 % on pure noise at 20,000 pairs, and
# 2 of 300 such data sets listed pairs at 5 %.
# `w` is a fit_mixture_weights() result; the pruning runs on the rows the
# weights were fitted on.
prune_mixture_weights <- function(md, w, nullweight, refit_n = 50000L,
                                  chunk_size = dorvane_control()$chunk_size) {
  refit <- w$refit
  w$refit <- NULL
  # The null alone: nothing to choose.
  if (nrow(w$components) <= 1L) return(with_total_loglik(md, w, nullweight, chunk_size))
  idx <- even_subsample(md$n, refit_n)
  # On the refit's own rows its optimum and log densities serve as they are.
  same_rows <- identical(refit$rows, idx)
  ll <- if (same_rows) refit$loglik_matrix else
    mixture_loglik_matrix(md, w$components, idx, extra = 1L, chunk_size = chunk_size)
  # Scaled once for all the trials (the logs kept for a trial that needs
  # its own scaling).
  lik <- scaled_likelihood(ll, nullweight)
  penalty <- log(length(idx)) / 2
  keep <- seq_len(nrow(w$components))
  current <- if (same_rows) refit[c("weights", "loglik", "penalized_loglik", "status")] else
    scaled_weights(lik, keep, x0 = w$weights)
  # The null alone, the trial of the last component.
  null_alone <- function() {
    value <- sum(ll[seq_len(lik$n), 1L])
    list(weights = 1, loglik = value, penalized_loglik = value, status = current$status)
  }
  # A component kept with no drop since is kept again (its trial would be
  # the same solve from the same weights), so a sweep retries only the
  # components a later drop may have made dispensable.
  drops <- 0L
  kept_at <- rep(NA_integer_, nrow(w$components))
  repeat {
    dropped <- FALSE
    for (k in keep[-1L][order(current$weights[-1L])]) {
      j <- match(k, keep)
      if (is.na(j)) next # gone with an earlier drop's zero weights
      if (identical(kept_at[k], drops)) next
      trial <- if (length(keep) == 2L) null_alone() else
        weights_of_columns(ll, lik, keep[-j], nullweight, x0 = current$weights[-j])
      if (current$loglik - trial$loglik >= penalty) {
        kept_at[k] <- drops
        next
      }
      support <- trial$weights > 0
      support[1] <- TRUE
      keep <- keep[-j][support]
      trial$weights <- trial$weights[support]
      current <- trial
      dropped <- TRUE
      drops <- drops + 1L
    }
    if (!dropped || length(keep) == 1L) break
  }
  if (length(keep) == nrow(w$components)) return(with_total_loglik(md, w, nullweight, chunk_size))
  w$components <- w$components[keep, , drop = FALSE]
  w$weights <- current$weights
  w$loglik <- if (length(idx) == md$n) current$loglik
  w$status <- current$status
  with_total_loglik(md, w, nullweight, chunk_size)
}
