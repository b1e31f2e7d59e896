# Error rates of lists of pairs, from the local rates of the posterior
# table.
#
# A list that stops at a pair takes every pair whose local rate is at most
# that pair's; the expected proportion of errors in it is the mean local
# rate over the list. For the signal call that is the q-value (from lfdr),
# for the sign of each coordinate the s-value (from lfsr1, lfsr2).

# The list rates the whole table carries: error_rate_columns
# (posterior-columns.R).
#' @noRd
add_error_rates <- function(table) {
  for (col in names(error_rate_columns)) table[[col]] <- list_error_rate(table[[error_rate_columns[[col]]]])
  table
}

# For each x[i], the mean of the x[j] <= x[i]: one sort, then the running
# means of the sorted rates (list_rates_of_sums()). Missing rates (NA,
# NaN) stay missing and enter no list.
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

# The list rates of `running`, rates in ascending order and none missing,
# from their running sums `sums` (by default cumsum(running): no rates
# before them), after `before` smaller rates. Pairs tied on a rate enter a
# list together, so each takes the mean at the last sorted position of its
# value (found by findInterval, linear on sorted input, and only when
# there are ties). Tied values are equal, so any order that sorts the
# rates sums the same values in the same sequence.
list_rates_of_sums <- function(running, sums = NULL, before = 0) {
  # A sorted vector is strictly unsorted exactly when it has ties.
  last <- if (is.unsorted(running, strictly = TRUE)) findInterval(running, running)
  # Arithmetic on a temporary reuses its memory: sums made here are
  # divided in place.
  means <- (if (is.null(sums)) cumsum(running) else sums) /
    if (before) before + seq_along(running) else seq_along(running)
  if (!is.null(last)) means <- means[last]
  means
}

# A list's running sum in pieces, each piece a range of its sorted rates
# that continues the running sum of the ranges below it, with one
# process's sums. cumsum() and sum() add in R's long double accumulator
# and round each sum to a double, so a piece started from the rounded sum
# of the ranges below would differ from one process's. The accumulator is
# passed on exactly as the doubles that add up to it: its rounded sum,
# then what it holds beyond that, a double for each further 53 bits of
# its precision (with 64 bits, one). Added first, they give the
# accumulator back.
#
# A piece keeps its rates between slots for the carry it starts from and
# slots that take back what the carry passed on holds, so that the carry
# costs two passes of sum() over the rates and no copy of them.
running_sum_piece <- function(running) {
  piece <- new.env(parent = emptyenv())
  piece$slots <- accumulator_parts()
  piece$size <- length(running)
  piece$x <- c(double(piece$slots), running, double(piece$slots - 1L))
  piece
}

accumulator_parts <- function() {
  digits <- .Machine$longdouble.digits
  if (is.null(digits)) 1L else as.integer(ceiling(digits / 53))
}

# The piece continued from `carry` (empty for none before it); the carry
# it passes on.
continue_running_sum <- function(piece, carry) {
  if (!piece$size) return(carry)
  k <- piece$slots
  # Taken out of the environment, the rates have one reference, so
  # assignments into them do not copy them.
  x <- piece$x
  rm("x", envir = piece)
  x[seq_len(k)] <- c(carry, double(k - length(carry)))
  parts <- double(k)
  for (j in seq_len(k)) {
    parts[j] <- sum(x)
    if (j < k) x[k + piece$size + j] <- -parts[j]
  }
  x[k + piece$size + seq_len(k - 1L)] <- 0
  piece$x <- x
  parts
}

# The running sums of the piece's rates, once it is continued.
piece_running_sums <- function(piece) cumsum(piece$x)[piece$slots + seq_len(piece$size)]

# The list rate at each value of `at` among the rates x (none missing):
# the mean of the x[j] <= at[i]. At a value of x it is that value's
# list_error_rate(x), bit for bit (the same running sum over the same
# sorted values, looked up by findInterval instead of scattered back), so
# a few pairs' rates among many cost one sort of the values, without the
# order, the scatter or matching rows. findInterval() walks sorted
# values in one pass but searches afresh for each unsorted one (four
# times slower for 370,000 among 900,000), so `at` is looked up in its
# own order. A missing `at` gives NA, as does a value below every x.
list_error_rate_at <- function(x, at) {
  sorted <- sort(x, method = "radix")
  # At a tie's last position its mean is the tie's own.
  means <- list_rates_of_sums(sorted)
  ord <- order(at, method = "radix")
  at_or_below <- integer(length(at))
  at_or_below[ord] <- findInterval(at[ord], sorted)
  at_or_below[at_or_below == 0L] <- NA_integer_
  means[at_or_below]
}

# A minor collection: frees the large temporaries made since the last
# one, so the next does not stack on them (R would collect them only
# when the heap grows past its limit). Below a million values they are
# not worth a collection.
drop_young_garbage <- function(size) {
  if (size >= 1e6) invisible(gc(verbose = FALSE, full = FALSE))
}
