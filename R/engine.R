# The likelihood and its exact first and second derivatives over data held
# in chunks.
#
# A fit evaluates the likelihood several times. The data are split once
# into chunks of a fixed size, each standardised afresh at every evaluation
# (w1 / sqrt(s11), w2 / sqrt(s22)), so an evaluation copies only one chunk
# at a time into the routines (the copies stay in cache) and never
# re-checks the data. Each chunk gives a short vector of sums (see
# chunk_sums()); the derivatives are assembled from their totals in
# normal-derivatives.R. The chunk boundaries do not depend on the number of
# processes, and the per-chunk sums are always added in chunk order, so a
# parallel evaluation gives exactly the serial result.

# The chunk size is a setting (dorvane_control(), which says why it is
# what it is); every caller passes it.

count_chunks <- function(n, chunk_size) max(1, ceiling(n / chunk_size))

# Rows of chunk k. Row arithmetic is in double, so it cannot overflow an
# int near the largest n.
chunk_rows <- function(k, n, chunk_size) {
  from <- (k - 1) * chunk_size + 1
  from:min(n, from + chunk_size - 1)
}

# The chunk store: chunks number `which` of the data, as row ranges of the
# data given (not copied), with each chunk's sums of z1^2, z1*z2, z2^2 in
# standard units (not finite when an observation is not finite or too
# large to square). Each evaluation standardises a chunk afresh, which
# costs two divisions a pair and keeps no second copy of the data.
make_chunks <- function(w1, w2, scale, chunk_size, which = seq_len(count_chunks(length(w1), chunk_size)),
                        offset = 0) {
  n <- length(w1)
  store <- list(w1 = w1, w2 = w2, scale = scale,
    rows = lapply(which - offset, chunk_rows, n = n, chunk_size = chunk_size))
  store$moments <- lapply(seq_along(store$rows), function(k) {
    z <- chunk_data(store, k)
    collect_garbage(length(z$w1), vectors = 6)
    c(sum(z$w1 * z$w1), sum(z$w1 * z$w2), sum(z$w2 * z$w2))
  })
  store
}

chunk_data <- function(store, k) {
  idx <- store$rows[[k]]
  list(w1 = store$w1[idx] / store$scale[1], w2 = store$w2[idx] / store$scale[2])
}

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

# Every chunk leaves a few dozen chunk-length vectors of garbage: .C copies
# each argument in and again out, and the sums take temporaries, each one
# chunk long (below malloc's mmap threshold, so freeing them returns
# nothing to the kernel). R collects only when its heap reaches a trigger
# that grows with the live data, and forked workers inherit the trigger of
# the process they came from, so without this a process on large data
# grows by hundreds of MB between collections. A minor collection after
# every getOption("dorvane.garbage_budget") bytes of it (32 MB by default,
# a few milliseconds a collection) keeps each process near its data. The
# budget is process-wide, read at every chunk in the process that runs it
# (forked workers inherit the option; a socket worker reads its own).
default_garbage_budget <- 2^25

garbage_budget <- function() {
  budget <- getOption("dorvane.garbage_budget", default_garbage_budget)
  if (!is.numeric(budget) || length(budget) != 1L || is.na(budget) || budget <= 0) {
    stop_arg("options(dorvane.garbage_budget)", "must be a positive number of bytes")
  }
  budget
}

garbage_state <- new.env(parent = emptyenv())
garbage_state$bytes <- 0

collect_garbage <- function(length, vectors = 37) {
  garbage_state$bytes <- garbage_state$bytes + vectors * 8 * length
  if (garbage_state$bytes >= garbage_budget()) {
    gc(full = FALSE)
    garbage_state$bytes <- 0
  }
}

# Adds per-chunk vectors in chunk order.
sum_in_order <- function(parts) {
  total <- parts[[1]]
  for (k in seq_along(parts)[-1]) total <- total + parts[[k]]
  total
}

# An evaluator holds the chunked, standardised data of one fit:
#   evaluate(par)   the totals of chunk_sums() at par (standardised units),
#   moments         the means of z1^2, z1*z2, z2^2 (not finite if the data
#                   are not),
#   map(x, f, ...)  lapply(x, f, ...), on the workers if any, for
#                   independent jobs such as the fit's starts,
#   close()         releases the workers (or stops those it started),
#   resident        the data kept on the workers, if any (see workers.R).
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
