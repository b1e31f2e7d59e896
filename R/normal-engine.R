# The normal prior's engine: the likelihood and its exact first and
# second derivatives over data held in chunks (chunks.R), here or on the
# workers that keep the data (resident.R).
#
# A fit evaluates the likelihood several times. Each chunk gives a short
# vector of sums (see chunk_sums()); the derivatives are assembled from
# their totals in normal-derivatives.R.

# Per chunk, at par = (p, v11, rho, v22) with V packed as vprior: the
# negative log-likelihood from the likelihood routine and, from the odds
# routine's posterior probabilities r of signal, all the derivatives need,
# named as chunk_sum_names says (normal-derivatives.R reads them by name):
#   value                                  the negative log-likelihood,
#   d, dd, r, q       sum(r - p), sum((r - p)^2), sum(r), sum(q) with q = r (1 - r),
#   r_a11, r_a12, r_a22, q_a11, q_a12, q_a22
#                     sum(r a), sum(q a) with a = (z1^2, z1 z2, z2^2),
#   q_aa              sum(q a a'), upper triangle by columns (6 numbers).
chunk_sum_names <- c(
  "value", "d", "dd", "r", "q", "r_a11", "r_a12", "r_a22", "q_a11", "q_a12", "q_a22",
  paste0("q_aa", c(11, 12, 22, 13, 23, 33))
)

chunk_sums <- function(chunk, par, vprior, sigma) {
  p <- par[[1]]
  z1 <- chunk$w1
  z2 <- chunk$w2
  value <- module_negloglik(par, sigma, z1, z2)
  r <- module_odds(z1, z2, vprior, sigma, p)$prob
  # Column by column, so every temporary is one chunk long.
  a <- list(z1 * z1, z1 * z2, z2 * z2)
  q <- r * (1 - r)
  d <- r - p
  qa <- lapply(a, `*`, q)
  # sum(x * y), not crossprod(): R's own sum adds in index order (in long
  # double), the same on every machine, where a BLAS may block or fuse the
  # products differently, and workers on other hosts may have another BLAS.
  dot <- function(x, y) sum(x * y)
  sums <- c(
    value, sum(d), dot(d, d), sum(r), sum(q),
    vapply(a, dot, 1, r), vapply(a, dot, 1, q),
    dot(qa[[1]], a[[1]]), dot(qa[[1]], a[[2]]), dot(qa[[2]], a[[2]]),
    dot(qa[[1]], a[[3]]), dot(qa[[2]], a[[3]]), dot(qa[[3]], a[[3]])
  )
  names(sums) <- chunk_sum_names
  sums
}

chunks_sums <- function(store, par, vprior, sigma) {
  out <- vector("list", length(store$rows))
  for (k in seq_along(store$rows)) {
    chunk <- chunk_data(store, k)
    out[[k]] <- chunk_sums(chunk, par, vprior, sigma)
    collect_garbage(length(chunk$w1))
  }
  out
}

# An evaluator holds the chunked, standardised data of one fit:
#   evaluate(par)   the totals of chunk_sums() at par (standardised units),
#   moments         the means of z1^2, z1*z2, z2^2 (not finite if the data
#                   are not),
#   map(x, f, ...)  lapply(x, f, ...), on the workers if any, for
#                   independent jobs such as the fit's starts,
#   close()         releases the workers (or stops those it started),
#   resident        the data kept on the workers, if any (see resident.R).
# `workers` is 1 (serial), a number of processes to start, a cluster from
# the parallel package, or data already kept on a cluster's workers. Where
# fork exists, started workers are forked before any chunk exists and
# build their own chunks from the data they inherit; otherwise (and on a
# given cluster) each worker receives its share of the data once. Either
# way a call ships only the parameters. With `keep`, the shares sent to a
# given cluster stay there after close() (the fit keeps them).
new_evaluator <- function(d, scale, sigma, workers = 1L, chunk_size, keep = FALSE) {
  handle <- open_shares(d, workers, chunk_size)
  if (is.null(handle)) return(serial_evaluator(d, scale, sigma, chunk_size))
  # Shares sent to a given cluster for this call alone go at its end.
  resident_evaluator(handle, scale, sigma, release = inherits(workers, "cluster") && !keep)
}

serial_evaluator <- function(d, scale, sigma, chunk_size) {
  chunks <- make_chunks(d$w1, d$w2, scale, chunk_size)
  n <- length(d$w1)
  list(
    evaluate = function(par) {
      sum_in_order(chunks_sums(chunks, par, par_to_vprior(par), sigma))
    },
    moments = sum_in_order(chunks$moments) / n,
    map = function(x, fun, ...) lapply(x, fun, ...),
    close = function() invisible(NULL),
    n = n
  )
}

# The evaluator on resident data: each worker builds its chunks (in
# standard units for this `scale`) from its share, without a copy; a call
# sends the parameters and gets one vector of sums per chunk back.
resident_evaluator <- function(handle, scale, sigma, release = FALSE) {
  nodes <- handle$cluster
  # The chunks of one scale stay with the data: a refit in the same units
  # (update() with other settings, profile(), confint()) finds them built.
  store <- paste0(handle$key, "/", sprintf("%a", scale[1]), "/", sprintf("%a", scale[2]))
  args <- lapply(seq_along(nodes), function(i) {
    list(handle$key, store, scale, handle$chunk_size, handle$groups[[i]], handle$first[i])
  })
  close <- resident_closer(handle, release)
  moments <- tryCatch(in_chunk_order(wire_call(nodes, worker_build, args)), error = function(e) {
    close()
    stop(e)
  })
  guarded <- function(expr) guard_own_workers(expr, handle, close)
  list(
    evaluate = function(par) {
      vprior <- par_to_vprior(par)
      guarded(sum_in_order(in_chunk_order(
        wire_call(nodes, worker_sums, rep(list(list(store, par, vprior, sigma)), length(nodes)))
      )))
    },
    moments = sum_in_order(moments) / handle$n,
    map = function(x, fun, ...) guarded(wire_map(handle$cluster, x, fun, ...)),
    close = close,
    n = handle$n,
    resident = handle
  )
}

# ---- what the workers run for the evaluator on resident data -----------

# Chunks `which` of the whole data, from the share that starts at row
# `first` (chunk k of the whole data is chunk k - offset of the share).
worker_build <- function(key, store, scale, chunk_size, which, first) {
  if (!is.null(worker_state[[store]])) return(worker_state[[store]]$moments)
  share <- worker_state[[key]]
  if (is.null(share)) stop("this worker no longer holds the fit's data (was it restarted?): fit again")
  offset <- (share$first - 1) %/% chunk_size
  chunks <- make_chunks(share$w1, share$w2, scale, chunk_size, which, offset)
  worker_state[[store]] <- chunks
  chunks$moments
}

worker_sums <- function(key, par, vprior, sigma) chunks_sums(worker_state[[key]], par, vprior, sigma)
