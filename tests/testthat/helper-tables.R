# Posterior tables compared without their row names.
unname_rows <- function(x) {
  attr(x, "row.names") <- .set_row_names(nrow(x))
  x
}

# Columns of a posterior table that depend on its pair alone, not on the
# other pairs (q- and s-values do).
per_pair_columns <- function(x) x[!names(x) %in% c("qvalue", "svalue1", "svalue2")]
