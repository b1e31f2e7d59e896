# Error rates of lists of pairs, from the local rates of the posterior
# table.
#
# A list that stops at a pair takes every pair whose local rate is at most
# that pair's; the expected proportion of errors in it is the mean local
# rate over the list. For the signal call that is the q-value (from lfdr),
# for the sign of each coordinate the s-value (from lfsr1, lfsr2).

#' @noRd
add_error_rates <- function(table) {
  for (col in names(error_rate_columns)) table[[col]] <- list_error_rate(table[[error_rate_columns[[col]]]])
  table
}

# Each list rate and the local rate it is made of.
error_rate_columns <- c(qvalue = "lfdr", svalue1 = "lfsr1", svalue2 = "lfsr2")

# For each x[i], the mean of the x[j] <= x[i]: one sort, then the running
# means of the sorted rates. Pairs tied on x enter a list together, so
# each takes the mean at the last sorted position of its value (found by
# findInterval, linear on sorted input). Missing rates (NA, NaN) stay
# missing and enter no list.
list_error_rate <- function(x) {
  ord <- order(x, na.last = NA, method = "radix")
  out <- x
  if (!length(ord)) return(out)
  sorted <- x[ord]
  running <- cumsum(sorted) / seq_along(sorted)
  out[ord] <- running[findInterval(sorted, sorted)]
  out
}
