# Data kept on the workers ("resident" data): the shares sent once, the
# handle and its life cycle, and what the workers run to receive them.
#
# A fit on a cluster sends each
# worker its share of the pairs once, to all workers at the same time, and
# the workers keep it under a key for as long as the fit exists and the
# cluster runs. Whatever evaluates the likelihood on the fit's data later
# (update(), refits with `fixed =`, profile(), confint()) builds its chunks
# from the kept shares and sends only parameters. When the last copy of the
# fit is garbage collected, the workers drop its share at the next call the
# package makes on that cluster (dorvane_release() drops it at once). Once
# the cluster is stopped, the fit works on the copy of the data it keeps
# itself, in this process. Workers the package starts (`cores =`) live for
# one call and are stopped at its end.

# Pairs per message when the data are sent: pieces go to the workers in
# turn, so every link is busy at once and no worker waits for the others'
# shares to be written first.
piece_rows <- 65536L

# Keys name what a worker keeps. They come from a counter, not from the
# random-number generator, so a fit leaves the user's random stream alone.
new_key <- function(prefix) {
  wire_state$counter <- wire_state$counter + 1
  sprintf("%s%d.%d.%s", prefix, Sys.getpid(), wire_state$counter, format(Sys.time(), "%H%M%OS3"))
}

# Sends the data to the workers (or, on workers forked here, adopts what
# they inherited) and returns the handle: which chunks each worker holds,
# the key of the shares, and the life cycle (released when the last copy
# of the handle is garbage collected, or by release_resident()). `d` is
# list(w1, w2), with se1, se2 for a family whose passes need the per-pair
# standard errors (the handle's `has_se`).
share_data <- function(d, cluster, chunk_size, own) {
  n <- length(d$w1)
  n_chunks <- count_chunks(n, chunk_size)
  nodes <- cluster[seq_len(min(length(cluster), n_chunks))]
  class(nodes) <- class(cluster)
  groups <- unname(split(seq_len(n_chunks), sort(rep_len(seq_along(nodes), n_chunks))))
  first <- vapply(groups, function(which) (which[1] - 1) * chunk_size + 1, double(1))
  last <- vapply(groups, function(which) min(n, which[length(which)] * chunk_size), double(1))
  key <- new_key("data")
  # Only workers forked here inherited the data; a cluster the user made,
  # even a fork cluster, is sent its share.
  inherited <- own && inherits(nodes[[1]], "forknode")
  if (inherited) {
    wire_call(nodes, worker_adopt, rep(list(list(key)), length(nodes)))
  } else {
    if (!own) load_on_workers(nodes)
    check_same_build(nodes)
    send_shares(nodes, d, key, first, last)
  }
  life <- new.env(parent = emptyenv())
  life$open <- TRUE
  handle <- structure(list(cluster = nodes, key = key, groups = groups, first = first,
    chunk_size = chunk_size, n = n, own = own, life = life, pid = Sys.getpid(), has_se = !is.null(d$se1)),
    class = "dorvane_resident")
  if (!own) {
    connections <- lapply(nodes, node_connection)
    reg.finalizer(life, function(e) if (e$open) queue_release(connections, key), onexit = FALSE)
  }
  handle
}

# The shares in pieces, the pieces to the workers in turn; replies are read
# as they arrive, so none piles up, and the last call on each worker checks
# that its share is whole.
send_shares <- function(nodes, d, key, first, last) {
  rows <- last - first + 1
  pieces <- ceiling(rows / piece_rows)
  has_se <- !is.null(d$se1)
  wire_call(nodes, worker_open_share, lapply(seq_along(nodes), function(i) list(key, rows[i], first[i], has_se)))
  jobs <- list()
  for (round in seq_len(max(pieces))) {
    for (i in which(pieces >= round)) {
      from <- first[i] + (round - 1) * piece_rows
      idx <- from:min(last[i], from + piece_rows - 1)
      jobs[[length(jobs) + 1L]] <- list(node = i, fun = worker_receive,
        args = list(key, from - first[i] + 1, d$w1[idx], d$w2[idx], d$se1[idx], d$se2[idx]))
    }
  }
  wire_stream(nodes, jobs)
  wire_call(nodes, worker_seal_share, rep(list(list(key)), length(nodes)))
  wire_state$shipped <- wire_state$shipped + c(1, (if (has_se) 32 else 16) * sum(rows))
  invisible(TRUE)
}

# Whether the handle's workers can still be called: the cluster has not
# been stopped and the handle not released.
resident_alive <- function(handle) {
  is_open_handle(handle) && resident_alive_connections(handle) && is.null(cluster_fault(handle$cluster))
}

is_open_handle <- function(handle) {
  # Connections belong to the process that opened them: a copy of the
  # handle in another process (a future, a saved fit) holds none.
  inherits(handle, "dorvane_resident") && is.list(handle) && is.environment(handle$life) &&
    isTRUE(handle$life$open) && inherits(handle$cluster, "cluster") && identical(handle$pid, Sys.getpid())
}

release_resident <- function(handle) {
  if (!is_open_handle(handle)) return(invisible(FALSE))
  handle$life$open <- FALSE
  if (resident_alive_connections(handle)) {
    try(wire_call(handle$cluster, worker_forget, rep(list(list(handle$key)), length(handle$cluster))), silent = TRUE)
  }
  invisible(TRUE)
}

resident_alive_connections <- function(handle) {
  all(vapply(handle$cluster, function(node) {
    con <- node_connection(node)
    !is.null(con) && isTRUE(tryCatch(isOpen(con), error = function(e) FALSE))
  }, logical(1)))
}

# Ends a fit's use of the handle, once: stops workers of the fit's own,
# and with `release` drops the shares from a given cluster.
resident_closer <- function(handle, release) {
  open <- TRUE
  function() {
    if (open) {
      open <<- FALSE
      if (handle$own) {
        handle$life$open <- FALSE
        stop_own_cluster(handle$cluster)
      } else if (release) {
        release_resident(handle)
      }
    }
    invisible(NULL)
  }
}

# Workers of the call's own are stopped on any fault, interrupts included,
# so none is left behind.
guard_own_workers <- function(expr, handle, close) {
  tryCatch(expr, error = function(e) {
    if (!handle$own) stop(e)
    close()
    if (inherits(e, "dorvane_interrupted")) {
      stop(worker_error("interrupted; the fit's worker processes were stopped", "dorvane_interrupted"))
    }
    stop(e)
  })
}

# The data on workers for one fit: a handle given (data already kept),
# the shares sent to a given cluster, or workers of the fit's own started
# for `workers` processes; NULL when the fit runs here (one process, or
# one chunk).
open_shares <- function(d, workers, chunk_size) {
  if (inherits(workers, "dorvane_resident")) return(workers)
  if (inherits(workers, "cluster")) return(share_data(d, workers, chunk_size, own = FALSE))
  workers <- min(workers, count_chunks(length(d$w1), chunk_size))
  if (workers <= 1L) return(NULL)
  cluster <- start_cluster(d, workers)
  tryCatch(share_data(d, cluster, chunk_size, own = TRUE), error = function(e) {
    stop_own_cluster(cluster)
    stop(e)
  }, interrupt = function(condition) {
    stop_own_cluster(cluster)
    stop("interrupted while the workers were starting; they have been stopped", call. = FALSE)
  })
}



# The data update() offers (`offer`: list(handle, data) of the fit it
# updates, kept on its cluster), if the new fit asks for the same cluster,
# the same data to the bit and the same chunks; NULL otherwise.
offered_resident <- function(offer, workers, d, chunk_size) {
  if (is.null(offer) || !inherits(workers, "cluster") || !resident_alive(offer$handle)) return(NULL)
  handle <- offer$handle
  nodes <- handle$cluster
  same_nodes <- length(workers) >= length(nodes) &&
    all(vapply(seq_along(nodes), function(i) {
      same_connection(node_connection(nodes[[i]]), node_connection(workers[[i]]))
    }, logical(1)))
  same <- function(k) identical(offer$data[[k]], d[[k]], num.eq = FALSE)
  same_data <- same("w1") && same("w2") && same("se1") && same("se2")
  if (same_nodes && same_data && handle$chunk_size == chunk_size && length(nodes) == min(length(workers),
    count_chunks(length(d$w1), chunk_size))) handle
}

# ---- what the workers run to keep a share ------------------------------

worker_adopt <- function(key) {
  d <- worker_state$data
  worker_forget("data")
  worker_state[[key]] <- list(w1 = d$w1, w2 = d$w2, se1 = d$se1, se2 = d$se2, first = 1)
  NULL
}

worker_open_share <- function(key, rows, first, has_se = FALSE) {
  share <- new.env(parent = emptyenv())
  share$w1 <- double(rows)
  share$w2 <- double(rows)
  if (has_se) {
    share$se1 <- double(rows)
    share$se2 <- double(rows)
  }
  share$first <- first
  share$filled <- 0
  worker_state[[key]] <- share
  NULL
}

worker_receive <- function(key, at, w1, w2, se1 = NULL, se2 = NULL) {
  share <- worker_state[[key]]
  idx <- at:(at + length(w1) - 1)
  # Each vector is taken out of the share while its piece is written:
  # `share$w1[idx] <- w1` on an environment copies the whole vector (its
  # binding and the extracted value both hold it), which at 5 x 10^6 rows
  # a worker cost 27 ms a piece, the share's size times the pieces.
  put <- function(name, values) {
    x <- share[[name]]
    share[[name]] <- NULL
    x[idx] <- values
    share[[name]] <- x
  }
  put("w1", w1)
  put("w2", w2)
  if (!is.null(se1)) {
    put("se1", se1)
    put("se2", se2)
  }
  share$filled <- share$filled + length(w1)
  NULL
}

worker_seal_share <- function(key) {
  share <- worker_state[[key]]
  if (share$filled != length(share$w1)) stop("the share of the data arrived incomplete: send it again")
  worker_state[[key]] <- list(w1 = share$w1, w2 = share$w2, se1 = share$se1, se2 = share$se2, first = share$first)
  NULL
}
