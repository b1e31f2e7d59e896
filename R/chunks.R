# Data held in chunks: the rows of each chunk, the chunk store of one
# fit's data in standard units, the garbage the chunks leave, and the
# per-chunk results added in chunk order.
#
# The data are split once into chunks of a fixed size, each standardised
# afresh at every evaluation (w1 / sqrt(s11), w2 / sqrt(s22)), so an
# evaluation copies only one chunk at a time into the routines (the copies
# stay in cache) and never re-checks the data. The chunk boundaries do not
# depend on the number of processes, and the per-chunk results are always
# added in chunk order, so a parallel evaluation gives exactly the serial
# result.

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

# In worker order the chunks are in chunk order.
in_chunk_order <- function(per_worker) unlist(per_worker, recursive = FALSE)
