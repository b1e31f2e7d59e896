# The mixture weights by penalised maximum likelihood,
#   max_pi  sum_i log sum_k pi_k L_ik + (lambda - 1) log pi_0,
# a convex problem over the simplex, solved by mixsqp. The penalty is one
# more row of L, likelihood 1 for the null and 0 for every other component,
# with weight lambda - 1 (mixsqp takes row weights). Each row of L is
# divided by its largest entry before it is exponentiated (the log-domain
# scaling mixsqp recommends), so no density underflows however strong the
# pair.

# `loglik` is the matrix of log densities with one spare last row (see
# mixture_loglik_matrix(extra = 1)); column 1 is the null. It is scaled in
# place, row by row. Returns the weights, the log-likelihood of the data
# rows (z units) and the penalised one.
mixture_weights <- function(loglik, nullweight, control = list(), x0 = NULL) {
  n <- nrow(loglik) - 1L
  K <- ncol(loglik)
  data_rows <- seq_len(n)
  top <- row_max(loglik[data_rows, , drop = FALSE])
  for (k in seq_len(K)) loglik[data_rows, k] <- exp(loglik[data_rows, k] - top)
  loglik[n + 1L, ] <- c(1, rep(0, K - 1L))
  weights <- c(rep(1, n), nullweight - 1)
  if (nullweight == 1) {
    loglik <- loglik[data_rows, , drop = FALSE]
    weights <- weights[data_rows]
  }
  # No low-rank approximation of L (tol.svd = 0): its SVD cost more than
  # the whole solve here (1.7 of 2 s on 2,000 pairs x 118 components), and
  # these matrices were not low-rank anyway. The rows are scaled above, so
  # mixsqp's own row scaling (an apply() over the rows) is not needed.
  control <- utils::modifyList(list(verbose = FALSE, tol.svd = 0, normalize.rows = FALSE), control)
  sol <- if (is.null(x0)) {
    mixsqp::mixsqp(loglik, weights, control = control)
  } else {
    mixsqp::mixsqp(loglik, weights, x0 = x0, control = control)
  }
  pi <- pmax(sol$x, 0)
  pi <- pi / sum(pi)
  value <- sum(top + log(drop(loglik[data_rows, , drop = FALSE] %*% pi)))
  list(weights = pi, loglik = value,
    penalized_loglik = value + (nullweight - 1) * log(pi[1]),
    status = sol$status)
}

# Weights of the components on the data, coarse to fine, because the
# solver's cost grows quickly with the number of components: the coarse
# grid (scales a factor 2 apart) is fitted on an evenly spaced subsample of
# `coarse_n` pairs; the components with weight, and the fine grid's
# components of the same shape up to halfway to the next coarse scale (a
# factor sqrt(2) either way; fine steps 2^(1/8), mixture-grid.R), are
# refitted on at most `refit_n` pairs; the log-likelihood is then summed
# over all pairs in chunks. `make_grid(step)` gives the components for a
# step of scales.
# Returns the components that carry weight, their weights, the
# log-likelihood (z units) and the fine grid's size.
fit_mixture_weights <- function(md, make_grid, nullweight, coarse_n = 5000L, refit_n = 50000L,
                                chunk_size = dorvane_control()$chunk_size) {
  n <- md$n
  coarse <- make_grid(mixture_coarse_step)
  first <- mixture_weights(mixture_loglik_matrix(md, coarse, even_subsample(n, coarse_n), extra = 1L,
    chunk_size = chunk_size), nullweight)
  fine <- make_grid(mixture_fine_step)
  comp <- near_components(fine, coarse[first$weights > 0, , drop = FALSE], sqrt(mixture_coarse_step))
  idx <- even_subsample(n, refit_n)
  second <- mixture_weights(mixture_loglik_matrix(md, comp, idx, extra = 1L, chunk_size = chunk_size),
    nullweight)
  keep <- second$weights > 0
  keep[1] <- TRUE
  comp <- comp[keep, , drop = FALSE]
  pi <- second$weights[keep]
  loglik <- if (length(idx) == n) second$loglik else mixture_total_loglik(md, comp, pi, chunk_size)
  list(components = comp, weights = pi, loglik = loglik,
    penalized_loglik = loglik + (nullweight - 1) * log(pi[1]), status = second$status,
    grid_size = nrow(fine), fitted_on = length(idx))
}

# The null and the components of `grid` whose shape is that of a component
# of `near` and whose scale is within a factor `ratio` of its scale.
near_components <- function(grid, near, ratio) {
  shape_of <- function(comp) paste(comp$kind, comp$rho)
  keep <- grid$kind == "null"
  for (i in seq_len(nrow(near))) {
    if (near$kind[i] == "null") next
    keep <- keep | (shape_of(grid) == shape_of(near[i, ]) &
      abs(log(grid$scale / near$scale[i])) <= log(ratio) * (1 + 1e-9))
  }
  grid[keep, , drop = FALSE]
}

# At most m evenly spaced rows of n.
even_subsample <- function(n, m) {
  if (n <= m) return(seq_len(n))
  unique(round(seq(1, n, length.out = m)))
}

# sum_i log sum_k pi_k N(z_i; 0, M_ik), in chunks (on the workers, if the
# data have them: mixture-passes.R).
mixture_total_loglik <- function(md, comp, pi, chunk_size = dorvane_control()$chunk_size) {
  add_in_chunk_order(mixture_chunk_values(md, mixture_loglik_chunk, list(comp, log(pi)), chunk_size))
}
