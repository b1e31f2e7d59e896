# A family's function over every chunk of the data kept on the workers:
# its values in chunk order, or kept on the workers with only those in a
# range sent back (for the posterior table and the discovery lists).

# fun(chunk, ...) for every chunk of the kept data, on the workers that
# hold them, each chunk list(w1, w2) (with se1, se2 if the shares have
# them) of the rows chunk_rows() gives for the whole data; the values in
# chunk order. `fun` must be a function of the package (or of the base
# environment): workers look it up in their own namespace.
resident_chunk_map <- function(handle, fun, ...) {
  nodes <- handle$cluster
  args <- lapply(seq_along(nodes), function(i) {
    list(handle$key, handle$chunk_size, handle$groups[[i]], fun, list(...))
  })
  in_chunk_order(wire_call(nodes, worker_chunk_map, args))
}

# The same, keeping each worker's values (one number a pair, for its share
# in the order of the data) under `store` rather than returning them; only
# the rows with value <= `upto` come back, as resident_between() gives
# them, and for each of `edges` the number and the sum of the values at or
# below it (in the same call: each call costs a round trip).
resident_keep_values <- function(handle, store, upto, edges, fun, ...) {
  nodes <- handle$cluster
  args <- lapply(seq_along(nodes), function(i) {
    list(handle$key, handle$chunk_size, handle$groups[[i]], fun, list(...), store, upto, edges)
  })
  parts <- wire_call(nodes, worker_chunk_map, args)
  c(rows_and_values(parts), list(below = Reduce(`+`, lapply(parts, `[[`, "below"))))
}

# The rows (of the whole data, in its order) whose kept value x has
# lo < x <= hi, and those values: only these come back.
resident_between <- function(handle, store, lo, hi) {
  nodes <- handle$cluster
  rows_and_values(wire_call(nodes, worker_between, rep(list(list(store, lo, hi)), length(nodes))))
}

rows_and_values <- function(parts) {
  list(rows = unlist(lapply(parts, `[[`, "rows")), x = unlist(lapply(parts, `[[`, "x")))
}

resident_forget <- function(handle, store) {
  if (resident_alive(handle)) {
    wire_call(handle$cluster, worker_forget, rep(list(list(store)), length(handle$cluster)))
  }
  invisible(NULL)
}
# ---- what the workers run ----------------------------------------------

# fun(chunk, args) for chunks `which` of the whole data, from the share
# under `key`; with `store`, the values are kept there (one vector for the
# share) and those <= `upto` returned instead.
worker_chunk_map <- function(key, chunk_size, which, fun, args, store = NULL, upto = -Inf, edges = double(0)) {
  share <- worker_state[[key]]
  if (is.null(share)) stop("this worker no longer holds the fit's data (was it restarted?): fit again")
  offset <- (share$first - 1) %/% chunk_size
  n <- length(share$w1)
  values <- lapply(which - offset, function(k) {
    idx <- chunk_rows(k, n, chunk_size)
    chunk <- list(w1 = share$w1[idx], w2 = share$w2[idx])
    if (!is.null(share$se1)) {
      chunk$se1 <- share$se1[idx]
      chunk$se2 <- share$se2[idx]
    }
    value <- do.call(fun, c(list(chunk), args))
    collect_garbage(length(idx), vectors = 40)
    value
  })
  if (is.null(store)) return(values)
  x <- unlist(values)
  worker_state[[store]] <- list(x = x, first = share$first)
  below <- vapply(edges, function(e) {
    at <- which(x <= e)
    c(length(at), sum(x[at]))
  }, double(2))
  c(worker_between(store, -Inf, upto), list(below = below))
}

worker_between <- function(store, lo, hi) {
  kept <- worker_state[[store]]
  i <- which(kept$x > lo & kept$x <= hi)
  # Rows of the whole data; integers, as which() gives them here.
  shift <- kept$first - 1
  if (shift <= .Machine$integer.max) shift <- as.integer(shift)
  list(rows = i + shift, x = kept$x[i])
}
