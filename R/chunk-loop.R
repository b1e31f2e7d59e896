# The one loop over the chunks of a table's pairs: the posterior table,
# its lfdr column, the workers' shares of the table, the posterior parts
# and the mixture's own table all go through it, with a per-chunk
# function. The chunks are those of count_chunks() and chunk_rows()
# (engine.R), so every table is cut as the fit's data are.

# visit(rows) for each chunk of n pairs in order (`rows`: its row
# numbers). `garbage`: how many chunk-length vectors a visit leaves
# behind, collected by that count (collect_garbage()), or NULL for none;
# `progress(k)`, if given, is told after chunk k.
for_each_chunk <- function(n, chunk_size, visit, garbage = NULL, progress = NULL) {
  n_chunks <- if (n) count_chunks(n, chunk_size) else 0
  for (k in seq_len(n_chunks)) {
    rows <- chunk_rows(k, n, chunk_size)
    visit(rows)
    if (!is.null(garbage)) collect_garbage(length(rows), vectors = garbage)
    if (!is.null(progress)) progress(k)
  }
}

# The columns `columns` of chunk(rows) for every chunk of n pairs, written
# chunk by chunk into columns allocated once (growing or binding parts
# would copy the table again). A chunk may leave out a column it cannot
# give: NA. `garbage`, `progress`: as for for_each_chunk().
fill_by_chunks <- function(n, chunk_size, columns, chunk, garbage = NULL, progress = NULL) {
  out <- lapply(stats::setNames(columns, columns), function(col) double(n))
  # Superassignment into the list of this frame writes in place.
  for_each_chunk(n, chunk_size, function(rows) {
    part <- chunk(rows)
    for (col in columns) out[[col]][rows] <<- part[[col]] %||% NA_real_
  }, garbage, progress)
  out
}

# f(w1, w2, se) for the rows of the pairs d, as a function of the rows:
# `se` is the rows' standard errors list(se1, se2) where `se` holds the
# pairs', else NULL.
pairs_chunk <- function(d, se, f) {
  function(rows) {
    chunk_se <- if (!is.null(se)) list(se1 = se$se1[rows], se2 = se$se2[rows])
    f(d$w1[rows], d$w2[rows], chunk_se)
  }
}
