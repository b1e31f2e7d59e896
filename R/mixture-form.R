# One grid for every data set: every shape at every scale, with the data's
# own shape (the normal prior's V, if it can be resolved: mixture-grid.R)
# among them, and no choice between families of shapes. A choice made by
# BIC between this grid and a scale mixture of the data's shape alone
# hinged, on data whose effects sit in one coordinate only, on BIC
# differences of 0.0-0.2 that chance decides; at 300 pairs of three-part
# effects it kept the data's shape in 14 of 20 data sets, with sign lists
# at 0.17 / 0.15 for a target of 0.05. The union keeps the data's shape
# where it fits (so a coordinate that shares its effects with the other
# still borrows strength) and the single-coordinate shapes where they fit.

# The mixture fitted to `md` over one grid: every shape at every scale,
# with the data's own shape among them (above: why there is no choice
# between forms), the weights that BIC supports. `control`: the
# fit's dorvane_control().
fit_mixture_union <- function(md, nullweight, data_shape, control) {
  shape <- if (data_shape) normal_prior_shape(md, nullweight, control)
  w <- fit_mixture_weights(md, function(step) mixture_grid_for(md, step, shape), nullweight, control)
  prune_mixture_weights(md, w, nullweight, control)
}

# The normal prior's V (z units) fitted with the fit's settings `control`
# on an evenly spaced subsample of control$mixture_shape_n pairs, as one
# more shape of the grid; NULL if it cannot be fitted.
normal_prior_shape <- function(md, nullweight, control) {
  # Without gross outliers (a V is a second moment); the grid's other
  # shapes take such pairs.
  idx <- bulk_rows(md, even_subsample(md$n, control$mixture_shape_n))
  settings <- list(nullweight = nullweight, fixed = NULL, workers = 1L, control = control)
  fit <- tryCatch(prior_family("normal")$fit(list(w1 = md$z1[idx], w2 = md$z2[idx]), c(1, md$r, 1), settings),
    error = function(e) NULL)
  if (is.null(fit)) return(NULL)
  packed(fit$vprior)
}

# Each weight is kept only where BIC supports it: a component is kept only if it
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
# weights were fitted on; `control` is the fit's dorvane_control().
prune_mixture_weights <- function(md, w, nullweight, control) {
  chunk_size <- control$chunk_size
  refit <- w$refit
  w$refit <- NULL
  # The null alone: nothing to choose.
  if (nrow(w$components) <= 1L) return(with_total_loglik(md, w, nullweight, chunk_size))
  idx <- even_subsample(md$n, control$mixture_refit_n)
  # On the refit's own rows its optimum and log densities serve as they are.
  same_rows <- identical(refit$rows, idx)
  ll <- if (same_rows) refit$loglik_matrix else
    mixture_loglik_matrix(md, w$components, idx, extra = 1L)
  # Scaled once for all the trials (the logs kept for a trial that needs
  # its own scaling).
  lik <- scaled_likelihood(ll, nullweight)
  penalty <- log(length(idx)) / 2
  keep <- seq_len(nrow(w$components))
  current <- if (same_rows) refit[c("weights", "loglik", "penalized_loglik", "status")] else
    scaled_weights(lik, keep, control$mixsqp, x0 = w$weights)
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
        weights_of_columns(ll, lik, keep[-j], nullweight, control$mixsqp, x0 = current$weights[-j])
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

# A fit of the weights `w` (fit_mixture_weights(), pruned) again on data
# whose noise correlation has moved since: its components' weights
# refitted from its own, and pruned again.
refit_mixture_weights <- function(md, w, nullweight, control) {
  idx <- even_subsample(md$n, control$mixture_refit_n)
  if (nrow(w$components) == 1L) {
    # The null alone.
    w$loglik <- NULL
    w$fitted_on <- length(idx)
    return(with_total_loglik(md, w, nullweight, control$chunk_size))
  }
  refit <- weights_on_rows(md, w$components, idx, nullweight, w$weights, w$grid_size, control)
  prune_mixture_weights(md, refit, nullweight, control)
}
