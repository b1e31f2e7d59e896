# The list rates of a posterior table whose columns are in files (see
# posterior-workers.R), split over the workers by ranges of the local
# rate: a sample sort, with one process's bits.
#
# Worker w holds rows first[w]..last[w] of the table; there are as many
# ranges as workers, and range b is sorted by worker b. For each local
# rate, each worker
#  1. reads its rows of the column and writes a sample of them;
#  2. computes the splitters from every worker's sample (all compute the
#     same ones), groups its rows by range, in the order of the rows, and
#     writes the groups and their sizes;
#  3. reads its range from every worker, in the order of the workers, so
#     in the order of the rows; sorts it and takes its list rates, from
#     the running sum of the ranges below, which the worker of the range
#     below passes on (continue_running_sum()); writes them back in the
#     order it read them;
#  4. reads its rows' list rates from every range and writes them into
#     the list rate's column.
# The ranges end at a splitter's value, so tied rates fall into one range,
# and each takes the mean at its value's last position there, which is
# its last position in the whole list. Each step waits for every worker's
# marker of the step before (or the carry it needs) in the folder; a
# worker that fails writes the abort marker, which stops the others.

# Rates per worker in the sample the splitters come from: the ranges'
# sizes then differ by a few percent.
splitter_sample <- 1024L

# What worker `w` of `parts` runs, once every share of the table is
# written: the list rates `to` of the local rates `from` (the columns'
# files in `dir`) for its rows.
worker_split_list_rates <- function(dir, from, to, w, parts, first, last) {
  done <- FALSE
  on.exit(if (!done) file.create(file.path(dir, "abort")))
  wait_for_markers(dir, share_marker(seq_len(parts)))
  rates <- split_sample(dir, from, w, first, last)
  mark_step(dir, "sampled", w, parts)
  groups <- split_group(dir, from, w, parts, rates)
  mark_step(dir, "grouped", w, parts)
  split_sort(dir, from, w, parts)
  mark_step(dir, "sorted", w, parts)
  split_return(dir, from, to, w, parts, rates, groups, first)
  done <- TRUE
  NULL
}

# Marks step `step` done by worker w and waits until every worker has.
mark_step <- function(dir, step, w, parts) {
  file.create(file.path(dir, paste0(step, "-", w)))
  wait_for_markers(dir, paste0(step, "-", seq_len(parts)))
}

split_file <- function(dir, what, col, w) file.path(dir, sprintf("%s-%s-%d", what, col, w))

# Step 1: the worker's rows of each local rate, and their samples written.
split_sample <- function(dir, from, w, first, last) {
  rates <- lapply(stats::setNames(from, from), function(col) {
    read_doubles(file.path(dir, col), first, last - first + 1)
  })
  for (col in from) {
    x <- rates[[col]]
    at <- unique(round(seq(1, length(x), length.out = min(length(x), splitter_sample))))
    sample <- x[at]
    write_file(split_file(dir, "sample", col, w), sample[!is.na(sample)])
  }
  rates
}

# Step 2: the rows grouped by range (missing rates last, in no range),
# each local rate's groups written into one file, and the groups' sizes,
# a column per rate, into another. Returns the rows' order by group.
split_group <- function(dir, from, w, parts, rates) {
  sizes <- matrix(0, parts, length(from))
  groups <- list()
  for (k in seq_along(from)) {
    col <- from[k]
    pooled <- sort(unlist(lapply(seq_len(parts), function(v) read_file(split_file(dir, "sample", col, v)))))
    splitters <- if (length(pooled)) pooled[ceiling(seq_len(parts - 1) * length(pooled) / parts)] else double(0)
    # Range b holds splitters[b - 1] < x <= splitters[b].
    range <- findInterval(rates[[col]], splitters, left.open = TRUE) + 1L
    sizes[, k] <- tabulate(range, parts)
    groups[[col]] <- order(range, method = "radix")
    write_file(split_file(dir, "part", col, w), rates[[col]][groups[[col]][seq_len(sum(sizes[, k]))]])
  }
  write_file(split_file(dir, "sizes", "all", w), sizes)
  groups
}

# The groups' sizes of every worker: sizes[range, rate, worker].
split_sizes <- function(dir, from, parts) {
  sizes <- vapply(seq_len(parts), function(v) read_file(split_file(dir, "sizes", "all", v)), double(parts * length(from)))
  array(sizes, c(parts, length(from), parts))
}

# Step 3: range w of each local rate, sorted, and its list rates written
# back in the order of the groups read.
split_sort <- function(dir, from, w, parts) {
  sizes <- split_sizes(dir, from, parts)
  sort_range <- function(k) {
    # Where range w starts in each worker's file of groups.
    starts <- colSums(sizes[seq_len(w - 1), k, , drop = FALSE]) + 1
    x <- unlist(lapply(seq_len(parts), function(v) {
      read_doubles(split_file(dir, "part", from[k], v), starts[v], sizes[w, k, v])
    }))
    ord <- order(x, method = "radix")
    running <- x[ord]
    list(x = x, ord = ord, running = running, piece = running_sum_piece(running))
  }
  carry_file <- function(k) split_file(dir, "carry", from[k], w - 1)
  finish <- function(k) {
    s <- sorted[[k]]
    sorted[k] <<- list(NULL)
    s$x[s$ord] <- list_rates_of_sums(s$running, piece_running_sums(s$piece), sum(sizes[seq_len(w - 1), k, ]))
    write_file(split_file(dir, "back", from[k], w), s$x)
  }
  # The running sums are chained, range by range: each worker sorts its
  # next range, or takes the means of one whose carry it has passed on,
  # while the carry it needs is on its way.
  sorted <- vector("list", length(from))
  chained <- rep(FALSE, length(from))
  finished <- rep(FALSE, length(from))
  while (!all(finished)) {
    have <- !vapply(sorted, is.null, TRUE)
    ready <- which(!chained & have & (w == 1 | file.exists(vapply(seq_along(from), carry_file, ""))))
    if (length(ready)) {
      k <- ready[1]
      carry <- if (w > 1) read_file(carry_file(k)) else double(0)
      write_carry(dir, from[k], w, continue_running_sum(sorted[[k]]$piece, carry))
      chained[k] <- TRUE
    } else if (any(unsorted <- !have & !finished)) {
      k <- which(unsorted)[1]
      sorted[[k]] <- sort_range(k)
    } else if (any(chained & !finished)) {
      k <- which(chained & !finished)[1]
      finish(k)
      finished[k] <- TRUE
    } else {
      wait_for_markers(dir, basename(carry_file(which(!chained)[1])))
    }
  }
}

# Step 4: the worker's rows of each list rate, from every range, into the
# list rate's column (a missing local rate stays as it is).
split_return <- function(dir, from, to, w, parts, rates, groups, first) {
  sizes <- split_sizes(dir, from, parts)
  for (k in seq_along(from)) {
    # Where this worker's rows start in each range's file of list rates.
    starts <- rowSums(sizes[, k, seq_len(w - 1), drop = FALSE]) + 1
    back <- unlist(lapply(seq_len(parts), function(b) {
      read_doubles(split_file(dir, "back", from[k], b), starts[b], sizes[b, k, w])
    }))
    out <- rates[[k]]
    out[groups[[k]][seq_along(back)]] <- back
    write_column(file.path(dir, to[k]), out, first)
  }
}

# The carry of a range's running sum, written whole before it is seen
# (renamed into place).
write_carry <- function(dir, col, w, carry) {
  path <- split_file(dir, "carry", col, w)
  write_file(paste0(path, ".part"), carry)
  file.rename(paste0(path, ".part"), path)
}
