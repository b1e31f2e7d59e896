# The posterior table of a fit's own data on the workers that keep them.
#
# Each worker fills the table's columns for its share (the chunks and the
# routines are those of one process, and every pair's columns depend on
# that pair alone, so the bits are the serial table's). The list rates
# need every pair of their local rate in one sorted order: the workers
# sort it between them, each a range of the rates (error-rates-workers.R),
# while this process reads the nine columns of the table.
#
# Columns come back through files when the workers share a file system
# with this process (the same host): a column read with one readBin()
# costs a fraction of reading it from a socket, which R's connections
# deliver at about 100 MB/s. Each worker writes its share at its offset
# in one file per column, so a column is read here in one piece. Workers
# that cannot see the files (another host) send their shares through the
# sockets, and the list rates are then computed here.

# The table, or NULL when the fit's data are not on live workers (the
# caller computes it here). `meanwhile()`, if given, runs here while the
# workers compute: the sorts are then sent with the shares, each waiting
# on its worker for every share's columns (a marker file per share), so
# that the whole table is computed without a round trip here; without it,
# this process reads the table's columns while the workers sort.
posterior_on_workers <- function(fit, input, meanwhile = NULL) {
  handle <- fit$resident
  if (!kept_on_workers(fit, input)) return(NULL)
  family <- fit_family(fit)
  model <- family$posterior_model(fit)
  nodes <- handle$cluster
  n <- handle$n
  dir <- exchange_dir(nodes, c(posterior_columns, names(error_rate_columns)))
  if (!is.null(dir)) on.exit(unlink(dir, recursive = TRUE))
  args <- list(handle$key, handle$chunk_size, family$posterior_chunk, model, family$posterior_garbage(model),
    posterior_columns, dir)
  last <- c(handle$first[-1] - 1, n)
  shares <- lapply(seq_along(nodes), function(i) {
    list(node = i, fun = worker_posterior_share, args = c(args, i, handle$first[i], last[i]))
  })
  if (is.null(dir)) {
    parts <- wire_stream(nodes, shares, meanwhile)
    table <- lapply(stats::setNames(posterior_columns, posterior_columns), function(col) {
      unlist(lapply(parts, `[[`, col), use.names = FALSE)
    })
    rm(parts)
    return(add_error_rates(as_table(table, n)))
  }
  rates <- names(error_rate_columns)
  sorts <- lapply(seq_along(nodes), function(i) {
    list(node = i, fun = worker_split_list_rates,
      args = list(dir, unname(error_rate_columns), rates, i, length(nodes), handle$first[i], last[i]))
  })
  # A worker lost: the others stop waiting for its share.
  abort <- function(i) file.create(file.path(dir, "abort"))
  read_table <- function() {
    lapply(stats::setNames(posterior_columns, posterior_columns), function(col) {
      read_column(file.path(dir, col), n, drop = !col %in% error_rate_columns)
    })
  }
  if (is.null(meanwhile)) {
    wire_stream(nodes, shares, on_give_up = abort)
    table <- NULL
    wire_stream(nodes, sorts, meanwhile = function() table <<- read_table(), on_give_up = abort)
  } else {
    wire_stream(nodes, c(shares, sorts), meanwhile, on_give_up = abort)
    table <- read_table()
  }
  for (col in rates) table[[col]] <- read_column(file.path(dir, col), n)
  as_table(table, n)
}

# The table on workers of this call's own (`workers`: a number of
# processes or a cluster, check_workers()), which get the pairs for it
# and are stopped (or released) after it; NULL where it runs here (one
# process, or one chunk).
posterior_on_call_workers <- function(fit, input, workers, meanwhile = NULL) {
  if (!inherits(workers, "cluster") && workers <= 1L) return(NULL)
  shipped <- c(input$d[c("w1", "w2")], input$se)
  handle <- open_shares(shipped, workers, fit$control$chunk_size)
  if (is.null(handle)) return(NULL)
  close <- resident_closer(handle, release = TRUE)
  on.exit(close())
  fit$resident <- handle
  guard_own_workers(posterior_on_workers(fit, input, meanwhile), handle, close)
}

as_table <- function(columns, n) structure(columns, class = "data.frame", row.names = .set_row_names(n))

# Whether the fit's own pairs (`input`, from new_or_fitted()) are on live
# workers with what their posterior needs (the standard errors, for a fit
# that has them) in the fit's chunks.
kept_on_workers <- function(fit, input) {
  handle <- fit$resident
  resident_alive(handle) && (is.null(input$se) || isTRUE(handle$has_se)) &&
    handle$n == length(input$d$w1) && handle$chunk_size == fit$control$chunk_size
}

# A fresh directory that every worker can see, with an empty file for each
# of `columns` (the workers write into them, never create them), or NULL
# (some worker is on another file system). By default in the session's
# temporary directory (TMPDIR): the files live a second or two, in the
# page cache, and were measured as fast there as in /dev/shm, whose memory
# a large table could exhaust; options(dorvane.exchange_dir) names another
# place, or FALSE sends the columns through the sockets.
exchange_dir <- function(nodes, columns) {
  root <- getOption("dorvane.exchange_dir")
  if (isFALSE(root)) return(NULL)
  if (is.null(root)) root <- tempdir()
  dir <- tempfile("dorvane-table-", tmpdir = root)
  if (!dir.create(dir, showWarnings = FALSE)) return(NULL)
  seen <- unlist(wire_call(nodes, dir.exists, rep(list(list(dir)), length(nodes))))
  if (all(seen) && all(file.create(file.path(dir, columns)))) return(dir)
  unlink(dir, recursive = TRUE)
  NULL
}

# ---- what the workers run ----------------------------------------------

# The table's columns for the worker's share under `key`: returned, or
# with `dir` written each into its file at the share's rows, chunk by
# chunk as they are computed (no share-long column is made), and then
# marked as share number `part` (or, failing, the marker that stops the
# sorts waiting for it). The share's rows are `first` to `last` of all
# the pairs: the whole share a worker was sent, or its part of all the
# pairs a worker forked for the call inherited.
worker_posterior_share <- function(key, chunk_size, posterior_chunk, model, garbage, columns, dir, part, first,
                                   last) {
  share <- worker_state[[key]]
  if (is.null(share)) stop("this worker no longer holds the fit's data (was it restarted?): fit again")
  se <- if (!is.null(share$se1)) list(se1 = share$se1, se2 = share$se2)
  n <- last - first + 1
  offset <- first - share$first
  # The share starts on a chunk's first row, so its chunks are the table's.
  share_chunk <- pairs_chunk(share, se, function(w1, w2, se) posterior_chunk(w1, w2, model, se))
  chunk <- function(rows) share_chunk(rows + offset)
  if (is.null(dir)) return(fill_by_chunks(n, chunk_size, columns, chunk, garbage))
  written <- FALSE
  cons <- list()
  on.exit({
    lapply(cons, close)
    file.create(file.path(dir, if (written) share_marker(part) else "abort"))
  })
  cons <- lapply(columns, function(col) open_column(file.path(dir, col), first))
  for_each_chunk(n, chunk_size, function(rows) {
    values <- chunk(rows)
    for (k in seq_along(columns)) writeBin(values[[columns[k]]] %||% rep(NA_real_, length(rows)), cons[[k]])
  }, garbage)
  written <- TRUE
  NULL
}
