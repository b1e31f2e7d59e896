# The posterior table behind predict(), dorvane_posterior() and plot().
#
# The table is filled chunk by chunk by the fit's prior family
# (posterior_chunk(), see prior-family.R), so the temporaries stay
# chunk-sized (and in cache) and memory stays near the data plus the
# table. A new column is a name here and its formula in the families'
# posterior_chunk().

posterior_columns <- c("prob", "odds", "mean1", "mean2", "lfdr", "sd1", "sd2", "lfsr1", "lfsr2")

# `se`: the pairs' standard errors (list(se1, se2)) for a fit made from
# estimates with standard errors, NULL otherwise; each chunk gets its
# share, for families whose posterior needs them (d holds the z-scores).
posterior_table <- function(d, fit, chunk_size = dorvane_control()$chunk_size, se = NULL) {
  family <- fit_family(fit)
  model <- family$posterior_model(fit)
  n <- length(d$w1)
  out <- lapply(stats::setNames(posterior_columns, posterior_columns), function(col) double(n))
  for (k in seq_len(if (n) count_chunks(n, chunk_size) else 0)) {
    idx <- chunk_rows(k, n, chunk_size)
    chunk_se <- if (!is.null(se)) list(se1 = se$se1[idx], se2 = se$se2[idx])
    part <- family$posterior_chunk(d$w1[idx], d$w2[idx], model, chunk_se)
    for (col in posterior_columns) out[[col]][idx] <- part[[col]]
    collect_garbage(length(idx), vectors = 40)
  }
  structure(out, class = "data.frame", row.names = .set_row_names(n))
}

