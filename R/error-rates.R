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
# means of the sorted rates (sorted_list_rates()). Missing rates (NA, NaN)
# stay missing and enter no list.
#
# At 10^7 pairs each intermediate is as large as the data, and every fresh
# one faults in its pages: they are made one at a time and dropped as soon
# as they are used (a minor collection frees them: they are young), and
# the means are scattered back into the memory of the sorted copy, which
# is no longer needed, rather than into a fresh copy of x. The sort holds
# at most the order and two double vectors at once.
list_error_rate <- function(x) {
  # order() with its NAs last, then cut: na.last = NA first copies the
  # vector without them, a tenth of the time at 10^7.
  ord <- order(x, method = "radix")
  kept <- if (anyNA(x)) length(x) - sum(is.na(x)) else length(x)
  if (!kept) return(x)
  if (kept < length(x)) ord <- ord[seq_len(kept)]
  running <- x[ord]
  means <- list_rates_of_sums(running)
  # With every rate kept, the sorted copy is a permutation of x: the
  # scatter fills all of it.
  if (kept == length(x)) out <- running else out <- x
  rm(running)
  drop_young_garbage(length(x))
  out[ord] <- means
  rm(ord, means)
  drop_young_garbage(length(x))
  out
}

# The running sums of `running`, rates in ascending order and none
# missing, that follow smaller rates of the same list whose running sum is
# `carry` (as running_sum_carry() gives it; empty for none).
running_sums <- function(running, carry = double(0)) {
  if (length(carry)) cumsum(c(carry, running))[-seq_along(carry)] else cumsum(running)
}

# The list rates of `running` from its running sums (by default from
# none before it: cumsum(running)), after `before` smaller rates. Pairs tied on a rate enter a list together, so each
# takes the mean at the last sorted position of its value (found by
# findInterval, linear on sorted input, and only when there are ties).
# Tied values are equal, so any order that sorts the rates sums the same
# values in the same sequence.
list_rates_of_sums <- function(running, sums = NULL, before = 0) {
  # A sorted vector is strictly unsorted exactly when it has ties.
  last <- if (is.unsorted(running, strictly = TRUE)) findInterval(running, running)
  # Arithmetic on a temporary reuses its memory: sums made here are
  # divided in place.
  means <- (if (is.null(sums)) cumsum(running) else sums) / if (before) before + seq_along(running) else seq_along(running)
  if (!is.null(last)) means <- means[last]
  means
}

# cumsum() adds in R's long double accumulator and rounds each sum to a
# double, so a running sum continued from the rounded sum would differ
# from one process's. The accumulator after `carry` and then `running`
# (whose running sums are `sums`) is passed on exactly as
# the doubles that add up to it: the rounded sum, then what the
# accumulator holds beyond it, a double for each further 53 bits of its
# precision (with 64 bits, one). Started from them, cumsum() continues
# with one process's sums.
running_sum_carry <- function(carry, running, sums) {
  if (!length(running)) return(carry)
  parts <- sums[length(sums)]
  for (k in seq_len(accumulator_parts() - 1L)) parts <- c(parts, sum(c(carry, running, -parts)))
  parts
}

accumulator_parts <- function() {
  digits <- .Machine$longdouble.digits
  if (is.null(digits)) 1L else as.integer(ceiling(digits / 53))
}

# A minor collection: frees the large temporaries made since the last
# one, so the next does not stack on them (R would collect them only
# when the heap grows past its limit). Below a million values they are
# not worth a collection.
drop_young_garbage <- function(size) {
  if (size >= 1e6) invisible(gc(verbose = FALSE, full = FALSE))
}
