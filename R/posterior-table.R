# The posterior table behind predict(), dorvane_posterior() and plot().
#
# The table is filled chunk by chunk by the fit's prior family
# (posterior_chunk(), see prior-family.R) through the chunk loop
# (chunk-loop.R), so the temporaries stay chunk-sized (and in cache) and
# memory stays near the data plus the table. Its columns are
# posterior_columns (posterior-columns.R).

# `se`: the pairs' standard errors (list(se1, se2)) for a fit made from
# estimates with standard errors, NULL otherwise; each chunk gets its
# share, for families whose posterior needs them (d holds the z-scores).
posterior_table <- function(d, fit, chunk_size, se = NULL) {
  family <- fit_family(fit)
  model <- family$posterior_model(fit)
  n <- length(d$w1)
  chunk <- pairs_chunk(d, se, function(w1, w2, se) family$posterior_chunk(w1, w2, model, se))
  out <- fill_by_chunks(n, chunk_size, posterior_columns, chunk, family$posterior_garbage(model),
    table_progress(n, count_chunks(n, chunk_size)))
  structure(out, class = "data.frame", row.names = .set_row_names(n))
}

# Tables of more than 10^7 pairs report their progress (see progress.R),
# about a hundred steps a table, so the signals cost nothing next to the
# chunks.
table_progress <- function(n, n_chunks, envir = parent.frame()) {
  if (!large_job(n)) return(function(k) invisible(NULL))
  every <- max(1L, n_chunks %/% 100L)
  progressor <- progressr::progressor(steps = n_chunks %/% every, envir = envir)
  function(k) if (k %% every == 0L) progressor(message = sprintf("posterior of %d pairs", n))
}

# The table's columns for some rows only: each row is computed alone, so
# these are the bits of the whole table's rows.
posterior_rows <- function(d, rows, fit, se = NULL) {
  posterior_table(list(w1 = d$w1[rows], w2 = d$w2[rows]), fit, fit$control$chunk_size,
    if (!is.null(se)) lapply(se, `[`, rows))
}

# lfdr alone, for every pair, chunk by chunk as lfdr_of_chunks() gives it.
lfdr_column <- function(d, fit, se = NULL) {
  family <- fit_family(fit)
  lfdr <- lfdr_of_chunks(family, family$posterior_model(fit))
  chunk <- pairs_chunk(d, se, function(w1, w2, se) list(lfdr = lfdr$chunk(w1, w2, se)))
  fill_by_chunks(length(d$w1), fit$control$chunk_size, "lfdr", chunk, lfdr$garbage)$lfdr
}

# The lfdr of a chunk as function(w1, w2, se), with the posterior table's
# bits, and the garbage it leaves (see for_each_chunk()): the family's
# lfdr_chunk() where it has one (the normal prior's needs the odds
# routine only), else the lfdr of its posterior chunk. (It holds the
# family and the posterior model alone: workers get it.)
lfdr_of_chunks <- function(family, model) {
  if (is.null(family$lfdr_chunk)) {
    return(list(chunk = function(w1, w2, se) family$posterior_chunk(w1, w2, model, se)$lfdr,
      garbage = family$posterior_garbage(model)))
  }
  list(chunk = function(w1, w2, se) family$lfdr_chunk(w1, w2, model, se), garbage = 10)
}
