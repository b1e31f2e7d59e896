# Row-wise helpers of plain matrices, for the mixture's weights and the
# null's width alike.

# The largest entry of each row: its column found by max.col() (exact
# comparisons with ties.method "first"), the entry then read.
row_max <- function(x) {
  if (!ncol(x)) return(rep(-Inf, nrow(x)))
  x[cbind(seq_len(nrow(x)), max.col(x, ties.method = "first"))]
}
