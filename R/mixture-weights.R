# The mixture weights by penalised maximum likelihood,
#   max_pi  sum_i log sum_k pi_k L_ik + (lambda - 1) log pi_0,
# a convex problem over the simplex, solved by mixsqp. The penalty is one
# more row of L, likelihood 1 for the null and 0 for every other component,
# with weight lambda - 1 (mixsqp takes row weights). Each row of L is
# divided by its largest entry before it is exponentiated (the log-domain
# scaling mixsqp recommends), so no density underflows however strong the
# pair.

# `loglik` is the matrix of log densities with one spare last row (see
# mixture_loglik_matrix(extra = 1)); column 1 is the null. Returns the
# weights, the log-likelihood of the data rows (z units) and the penalised
# one. `mixsqp`: the solver's settings (dorvane_control()'s).
mixture_weights <- function(loglik, nullweight, mixsqp, x0 = NULL) {
  scaled_weights(scaled_likelihood(loglik, nullweight), seq_len(ncol(loglik)), mixsqp, x0)
}

# The problem as mixsqp takes it: the data rows of `loglik` exponentiated
# after each is divided by its largest entry (`top`, kept to give the
# log-likelihood back), the penalty's pseudo-row, and the row weights.
# With nullweight 1 there is no penalty and the pseudo-row is left out.
scaled_likelihood <- function(loglik, nullweight) {
  n <- nrow(loglik) - 1L
  # The spare row is scaled with the data rows (by its own largest entry)
  # and then overwritten: no copy of the data rows is made.
  rows <- scale_rows(loglik)
  scaled <- rows$scaled
  top <- rows$top[seq_len(n)]
  weights <- rep(1, n)
  if (nullweight != 1) {
    scaled[n + 1L, ] <- 0
    scaled[n + 1L, 1L] <- 1
    weights <- c(weights, nullweight - 1)
  } else {
    scaled <- scaled[seq_len(n), , drop = FALSE]
  }
  list(matrix = scaled, row_weights = weights, top = top, n = n, nullweight = nullweight)
}

# mixsqp's status of a solve that met its convergence criteria.
mixsqp_converged <- "converged to optimal solution"

# The weights of the components `cols` (column 1, the null, among them) of
# a scaled problem, from `x0` if given (weights of `cols`). Scaling a row
# by a constant changes neither the optimum nor the solver's steps (its
# gradient and Hessian are ratios within a row), so a problem scaled for
# every column serves any subset of them; where a subset leaves a row
# with only values too small to scale (below 1e-200 of the row's best),
# the caller rescales (weights_of_columns()).
scaled_weights <- function(lik, cols, mixsqp, x0 = NULL) {
  L <- if (length(cols) == ncol(lik$matrix)) lik$matrix else lik$matrix[, cols, drop = FALSE]
  if (length(cols) == 1L) {
    # The null alone has weight 1: nothing to solve (mixsqp would warn
    # that there is not, and report that it did not run).
    value <- sum(lik$top + log(L[seq_len(lik$n), 1L]))
    return(list(weights = 1, loglik = value, penalized_loglik = value, status = "converged: one component"))
  }
  sol <- working_set_mixsqp(L, lik$row_weights, mixsqp, x0, seq_len(lik$n))
  pi <- pmax(sol$x, 0)
  pi <- pi / sum(pi)
  # The product over every row (the pseudo-row's too) is cheaper than
  # copying the data rows out first.
  value <- sum(lik$top + log(drop(L %*% pi)[seq_len(lik$n)]))
  list(weights = pi, loglik = value,
    penalized_loglik = value + (lik$nullweight - 1) * log(pi[1]),
    status = sol$status)
}

# The weights of columns `cols` of the log-density matrix `loglik`, from
# its scaled problem `lik` where that is safe, else from the logs.
weights_of_columns <- function(loglik, lik, cols, nullweight, mixsqp, x0 = NULL) {
  # Only rows whose null value is tiny (the null is in every subset) can
  # be left with nothing usable.
  strong <- which(lik$matrix[seq_len(lik$n), 1L] < 1e-200)
  best <- if (length(strong)) row_max(lik$matrix[strong, cols, drop = FALSE]) else 1
  if (min(best) > 1e-200) return(scaled_weights(lik, cols, mixsqp, x0 = x0))
  mixture_weights(loglik[, cols, drop = FALSE], nullweight, mixsqp, x0 = x0)
}

# mixsqp on a working set of columns. Its cost grows as the square of the
# number of columns (each step forms the n x K x K Hessian), and of a grid
# of a hundred components a tenth carry weight, many of the rest nearly
# copies of their neighbours. So the solver sees a working set: the null,
# the columns that carry weight in the start `x0` if given, the columns of
# largest gradient at the start and the best column of any row they leave
# without a usable entry; at its optimum the
# gradient of every column is checked (one pass over L), those that would
# raise the objective join the set, and the set is solved again. What is
# returned is the optimum over all columns, within the solver's own
# tolerance on the same condition (the gradient, as mixsqp forms it,
# above 1 + convtol.sqp). Small problems go to mixsqp whole. Returns the
# weights, the solver's status, the number of solves (`rounds`) and
# whether the last was of every column (`whole`). `control`: mixsqp's
# settings in full (dorvane_control()$mixsqp).
working_set_mixsqp <- function(L, w, control, x0 = NULL, data_rows = seq_len(nrow(L)), size = 8L,
                               max_rounds = 50L, start_share = 0.01) {
  K <- ncol(L)
  run <- function(cols, start, settings = control) {
    # Every column: L itself, not a copy of it.
    sub <- if (length(cols) == K) L else L[, cols, drop = FALSE]
    if (is.null(start)) {
      mixsqp::mixsqp(sub, w, control = settings)
    } else {
      # From a start near the optimum mixsqp's first EM steps only cost.
      mixsqp::mixsqp(sub, w, x0 = start, control = utils::modifyList(settings, list(numiter.em = 0L)))
    }
  }
  # A start with zeros (weights carried from another solve) gets a
  # hundredth of the mass spread over every column, so that no row starts
  # at zero; more moves the start away from the optimum it is near (a
  # tenth took a fifth more of the solver's iterations).
  spread <- function(x) if (any(x <= 0)) (1 - start_share) * x / sum(x) + start_share / length(x) else x
  whole <- function() {
    sol <- run(seq_len(K), if (!is.null(x0)) spread(x0))
    list(x = sol$x, status = sol$status, rounds = solves + 1L, whole = TRUE)
  }
  seen <- character(0)
  solves <- 0L
  if (K <= 4L * size) return(whole())
  gradient <- function(x) drop(crossprod(L, (w / sum(w)) / (drop(L %*% x) + 1e-8)))
  start <- if (is.null(x0)) rep(1 / K, K) else spread(x0)
  # Rows a set serves with nothing but underflowing values (strong pairs,
  # whose null density is tiny) bring their best columns in. The null is
  # in every set, so only the rows where it underflows are looked at.
  faint_null <- data_rows[L[data_rows, 1L] < 1e-100]
  served <- function(set) {
    poor <- faint_null[row_max(L[faint_null, set, drop = FALSE]) < 1e-100]
    if (!length(poor)) return(set)
    sort(unique(c(set, max.col(L[poor, , drop = FALSE], ties.method = "first"))))
  }
  set <- served(sort(unique(c(1L, which(x0 > 0), order(-gradient(start))[seq_len(size)]))))
  tol <- control$convtol.sqp
  guess <- if (!is.null(x0)) spread(x0[set])
  # mixsqp sets every weight below its zero threshold to zero after each
  # step, and a step that overshoots can leave at zero a column the
  # optimum gives weight; it then reports convergence all the same, and
  # the rounds cycle (the gradient brings the column back, the solver
  # drops it again). The first time a set comes round again the rounds go
  # on without the threshold in the steps (the weights below it are set to
  # zero at the end instead), with a cap on the steps, since some problems
  # never settle that way; a second cycle, or a solve that does not
  # settle, leaves the whole problem to mixsqp.
  zero <- control$zero.threshold.solution
  zeros_at_end_control <- utils::modifyList(control, list(zero.threshold.solution = 0, maxiter.sqp = 100L))
  zeros_at_end <- FALSE
  settle <- function(x) if (!zeros_at_end) x else {
    x[x < zero] <- 0
    x / sum(x)
  }
  while (solves < max_rounds) {
    key <- paste(set, collapse = " ")
    if (key %in% seen) {
      if (zeros_at_end) break
      zeros_at_end <- TRUE
      seen <- character(0)
    }
    seen <- c(seen, key)
    sol <- run(set, guess, if (zeros_at_end) zeros_at_end_control else control)
    solves <- solves + 1L
    if (zeros_at_end && sol$status != mixsqp_converged) break
    x <- numeric(K)
    x[set] <- pmax(sol$x, 0)
    g <- gradient(x)
    out <- setdiff(which(g > 1 + tol), set)
    if (!length(out)) return(list(x = settle(x), status = sol$status, rounds = solves, whole = FALSE))
    # The next set: the columns with weight and the strongest newcomers,
    # which start with a hundredth of the mass.
    new <- out[order(-g[out])][seq_len(min(length(out), size))]
    held <- union(1L, which(x >= zero))
    set <- served(sort(c(held, new)))
    fresh <- !(set %in% held)
    guess <- (1 - start_share) * x[set] + start_share * fresh / sum(fresh)
  }
  # No settled set: the whole problem.
  whole()
}

# Weights of the components on the data, coarse to fine, because the
# solver's cost grows quickly with the number of components: the coarse
# grid (scales a factor 2 apart) is fitted on an evenly spaced subsample of
# `coarse_n` pairs; the components with weight, and the fine grid's
# components of the same shape up to halfway to the next coarse scale (a
# factor sqrt(2) either way; fine steps 2^(1/8), mixture-grid.R), are
# refitted on at most `refit_n` pairs; the log-likelihood is then summed
# over all pairs in chunks. `make_grid(step)` gives the components for a
# step of scales; `control` is the fit's dorvane_control().
# Returns the components that carry weight, their weights, the
# log-likelihood (z units) and the fine grid's size.
fit_mixture_weights <- function(md, make_grid, nullweight, control) {
  n <- md$n
  coarse <- make_grid(mixture_coarse_step)
  first <- mixture_weights(mixture_loglik_matrix(md, coarse, even_subsample(n, control$mixture_coarse_n), extra = 1L),
    nullweight, control$mixsqp)
  fine <- make_grid(mixture_fine_step)
  comp <- near_components(fine, coarse[first$weights > 0, , drop = FALSE], sqrt(mixture_coarse_step))
  idx <- even_subsample(n, control$mixture_refit_n)
  # From the coarse weights, each on its own component of the fine grid
  # (the coarse scales are among the fine ones).
  weights_on_rows(md, comp, idx, nullweight, carried_weights(comp, coarse, first$weights), nrow(fine), control)
}

# The weights of the components `comp` on the rows `idx` from the weights
# `x0`, with the components that carry none dropped (the null kept), in
# the form fit_mixture_weights() returns (`grid_size` is the grid's).
weights_on_rows <- function(md, comp, idx, nullweight, x0, grid_size, control) {
  ll <- mixture_loglik_matrix(md, comp, idx, extra = 1L)
  second <- mixture_weights(ll, nullweight, control$mixsqp, x0 = x0)
  keep <- second$weights > 0
  keep[1] <- TRUE
  comp <- comp[keep, , drop = FALSE]
  pi <- second$weights[keep]
  # On a subsample the total over all pairs waits for the pruning, which
  # may change the components (prune_mixture_weights()).
  loglik <- if (length(idx) == md$n) second$loglik
  # What the pruning starts from: the optimum on the refit's rows, with
  # their log densities under the components kept.
  refit <- list(rows = idx, loglik_matrix = ll[, keep, drop = FALSE], weights = pi, loglik = second$loglik,
    penalized_loglik = second$penalized_loglik, status = second$status)
  list(components = comp, weights = pi, loglik = loglik,
    penalized_loglik = if (!is.null(loglik)) loglik + (nullweight - 1) * log(pi[1]), status = second$status,
    grid_size = grid_size, fitted_on = length(idx), refit = refit)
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

# The weights `pi` of the components `from` on the components `to`, where
# they are the same shape at the same scale (to rounding), 0 elsewhere.
carried_weights <- function(to, from, pi) {
  out <- numeric(nrow(to))
  for (i in which(pi > 0)) {
    same <- to$kind == from$kind[i] & (is.na(to$rho) & is.na(from$rho[i]) | to$rho %in% from$rho[i]) &
      abs(log(pmax(to$scale, 1e-300) / max(from$scale[i], 1e-300))) < 1e-9
    out[which(same)[1]] <- pi[i]
  }
  out
}

# At most m evenly spaced rows of n.
even_subsample <- function(n, m) {
  if (n <= m) return(seq_len(n))
  unique(round(seq(1, n, length.out = m)))
}

# sum_i log sum_k pi_k N(z_i; 0, M_ik), in chunks (on the workers, if the
# data have them: mixture-passes.R).
mixture_total_loglik <- function(md, comp, pi, chunk_size) {
  mixture_total_logliks(md, comp, pi, chunk_size)[1]
}
