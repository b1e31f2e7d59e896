# The posterior table behind predict(), dorvane_posterior() and plot().
#
# The table is filled chunk by chunk by the fit's prior family
# (posterior_chunk(), see prior-family.R), so the temporaries stay
# chunk-sized (and in cache) and memory stays near the data plus the
# table. A new column is a name here and its formula in the families'
# posterior_chunk().

# Every family gives the core columns; the classes and the difference of
# the two effects are optional (NA where a family leaves them out).
core_posterior_columns <- c("prob", "odds", "mean1", "mean2", "lfdr", "sd1", "sd2", "lfsr1", "lfsr2")
posterior_columns <- c(core_posterior_columns,
  "prob_null", "prob_only1", "prob_only2", "prob_shared", "lfdr_only1", "lfdr_only2", "mean_diff", "lfsr_diff")

# `se`: the pairs' standard errors (list(se1, se2)) for a fit made from
# estimates with standard errors, NULL otherwise; each chunk gets its
# share, for families whose posterior needs them (d holds the z-scores).
posterior_table <- function(d, fit, chunk_size, se = NULL) {
  family <- fit_family(fit)
  model <- family$posterior_model(fit)
  chunk <- function(w1, w2, se) family$posterior_chunk(w1, w2, model, se)
  out <- fill_by_chunks(d, se, chunk_size, posterior_columns, chunk, family$posterior_garbage(model), report = TRUE)
  structure(out, class = "data.frame", row.names = .set_row_names(length(d$w1)))
}

# The columns `columns` of chunk(w1, w2, se) for every pair, written chunk
# by chunk into columns allocated once (growing or binding parts would
# copy the table again). `garbage`: the chunk-length vectors a chunk
# leaves behind (see collect_garbage()); `report`: progress for large
# tables.
fill_by_chunks <- function(d, se, chunk_size, columns, chunk, garbage, report = FALSE) {
  n <- length(d$w1)
  out <- lapply(stats::setNames(columns, columns), function(col) double(n))
  progress <- if (report) table_progress(n, count_chunks(n, chunk_size))
  # Superassignment into the list of this frame writes in place.
  for_each_chunk(d, se, chunk_size, chunk, garbage, function(idx, part) {
    # A family may leave out the columns it cannot give: NA.
    for (col in columns) out[[col]][idx] <<- part[[col]] %||% NA_real_
  }, progress)
  out
}

# take(rows, chunk(w1, w2, se)) for each chunk of the pairs d, in order.
for_each_chunk <- function(d, se, chunk_size, chunk, garbage, take, progress = NULL) {
  n <- length(d$w1)
  n_chunks <- if (n) count_chunks(n, chunk_size) else 0
  for (k in seq_len(n_chunks)) {
    idx <- chunk_rows(k, n, chunk_size)
    chunk_se <- if (!is.null(se)) list(se1 = se$se1[idx], se2 = se$se2[idx])
    take(idx, chunk(d$w1[idx], d$w2[idx], chunk_se))
    collect_garbage(length(idx), vectors = garbage)
    if (!is.null(progress)) progress(k)
  }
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

# lfdr alone, for every pair: the family's lfdr_chunk() where it has one
# (the normal prior's needs the odds routine only), else the lfdr of its
# posterior chunks.
lfdr_column <- function(d, fit, se = NULL) {
  family <- fit_family(fit)
  model <- family$posterior_model(fit)
  if (is.null(family$lfdr_chunk)) {
    chunk <- function(w1, w2, se) family$posterior_chunk(w1, w2, model, se)
    garbage <- family$posterior_garbage(model)
  } else {
    chunk <- function(w1, w2, se) list(lfdr = family$lfdr_chunk(w1, w2, model, se))
    garbage <- 10
  }
  fill_by_chunks(d, se, fit$control$chunk_size, "lfdr", chunk, garbage)$lfdr
}
