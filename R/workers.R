# Worker processes: the evaluator whose chunks live on them, the data they
# keep between calls, and the calls themselves, with faults that name the
# worker.
#
# Data kept on the workers ("resident" data). A fit on a cluster sends each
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
#
# Calls. parallel's clusterCall() blocks on one worker after another, so a
# dead worker shows as "error reading from connection" (no node named), an
# interrupt leaves the other workers' replies unread for the next call to
# read as its own, and a silent host waits for the socket's timeout (30
# days by default). Here the calls are written to every worker first and
# the replies read as they come (socketSelect), so the package knows which
# worker failed, reads every other reply before it reports (the cluster is
# then clean), and gives up on a worker that has not answered in
# `getOption("dorvane.worker_timeout")` seconds. A cluster with a dead or
# silent worker is marked unusable: the next call says so instead of
# reading a stale reply. The messages are those of parallel's own socket
# protocol, so any socket or fork cluster (parallel's, parallelly's) works;
# other kinds of cluster are called through clusterApply().

# Forked workers find the data here when they start; every worker keeps
# its shares and chunks here under their keys, so several fits can share
# one cluster.
worker_state <- new.env(parent = emptyenv())

# Faults, pending releases, process ids and counts of what was sent, per
# connection of this process.
wire_state <- new.env(parent = emptyenv())
wire_state$faults <- list()
wire_state$releases <- list()
wire_state$labels <- list()
wire_state$counter <- 0
wire_state$shipped <- c(shipments = 0, bytes = 0)

# Seconds to wait for a worker's reply before giving up on it, and for the
# workers the package starts, to connect. Longer than any one evaluation
# of the likelihood on a worker's share (about 10 s for 10^8 pairs).
default_worker_timeout <- 3600

worker_timeout <- function() seconds_option("dorvane.worker_timeout", default_worker_timeout)

# Seconds of silence after which a worker still waited on is reported (a
# message naming it and the timeout), so that a cut link does not go
# unseen for the whole timeout.
default_worker_notice <- 60

worker_notice <- function() seconds_option("dorvane.worker_notice", default_worker_notice)

seconds_option <- function(name, default) {
  t <- getOption(name, default)
  if (!is.numeric(t) || length(t) != 1L || is.na(t) || t <= 0) {
    stop_arg(paste0("options(", name, ")"), "must be a positive number of seconds")
  }
  t
}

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

# ---- starting workers --------------------------------------------------

# Worker processes of the package's own (dorvane_cluster()): forked where
# the platform can fork (they inherit `d` through worker_state), socket
# workers with the package loaded otherwise.
start_cluster <- function(d, workers) {
  if (.Platform$OS.type != "unix") {
    cluster <- dorvane_cluster(workers, "psock")
    load_on_workers(cluster)
    return(cluster)
  }
  worker_state$data <- d
  on.exit(worker_forget("data"))
  dorvane_cluster(workers, "fork")
}

# Stops workers of the package's own, also when some have died (parallel's
# stopCluster() stops at the first it cannot write to).
stop_own_cluster <- function(cluster) {
  for (node in cluster) {
    con <- node_connection(node)
    if (is.null(con)) {
      try(parallel::stopCluster(structure(list(node), class = class(cluster))), silent = TRUE)
      next
    }
    try(serialize(list(type = "DONE", data = NULL, tag = NULL), con, xdr = node_xdr(node)), silent = TRUE)
    try(close(con), silent = TRUE)
  }
  invisible(NULL)
}

# Socket workers (perhaps on other machines) load the package before they
# are sent its functions, looking first where it is installed here.
load_on_workers <- function(cluster) {
  load <- function(lib) {
    loadNamespace("dorvane", lib.loc = c(lib, .libPaths()))
    TRUE
  }
  environment(load) <- globalenv()
  lib <- dirname(getNamespaceInfo("dorvane", "path"))
  ok <- tryCatch(wire_call(cluster, load, rep(list(list(lib)), length(cluster))),
    dorvane_worker_error = function(e) e)
  if (inherits(ok, "dorvane_remote_error")) {
    stop_arg("cluster", "has workers that cannot load dorvane (install it there): ", conditionMessage(ok))
  }
  if (inherits(ok, "error")) stop(ok)
  invisible(TRUE)
}

# ---- the same build everywhere -----------------------------------------

# configure writes a checksum of the package's sources (R code, compiled
# core, version) at install time, so two installs of one tarball agree on
# any machine and a build from other sources does not, whatever its
# version label. Without it (a build that ran no configure) the install's
# own time stamp stands in: stricter, never looser.
build_id <- function() {
  if (is.null(wire_state$build_id)) {
    path <- system.file("build-id", package = "dorvane")
    wire_state$build_id <- if (nzchar(path)) {
      paste(readLines(path, warn = FALSE), collapse = " ")
    } else {
      d <- utils::packageDescription("dorvane")
      paste(d$Version, d$Built %||% "source")
    }
  }
  wire_state$build_id
}

worker_identity <- function() {
  list(build = build_id(), r = R.version$version.string, pid = Sys.getpid(), host = Sys.info()[["nodename"]])
}

# Every worker must run this build of the package on this version of R:
# another build may take other arguments or sum in another order, and the
# fit promises the serial result bit for bit.
check_same_build <- function(nodes) {
  ids <- wire_call(nodes, worker_identity, rep(list(list()), length(nodes)))
  here <- worker_identity()
  for (i in seq_along(nodes)) {
    id <- ids[[i]]
    given <- nodes[[i]]$host
    where <- if (is.character(given) && length(given) == 1L && !given %in% c("localhost", id$host)) {
      paste0(given, ": ")
    } else ""
    remember_label(nodes[[i]], sprintf("%s%s, pid %d", where, id$host, id$pid))
    label <- node_label(nodes, i)
    if (!identical(id$r, here$r)) {
      stop_arg("cluster", "has ", label, " running ", id$r, ", but this process runs ", here$r,
        ": run the same R on every worker (or leave that worker out)")
    }
    if (!identical(id$build, here$build)) {
      stop_arg("cluster", "has ", label, " running another build of dorvane (build ", id$build,
        ", here ", here$build, "): install the same build there (the same tarball) or leave that worker out")
    }
  }
  invisible(TRUE)
}

# ---- data kept on the workers ------------------------------------------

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

# The evaluator on resident data: each worker builds its chunks (in
# standard units for this `scale`) from its share, without a copy; a call
# sends the parameters and gets one vector of sums per chunk back.
resident_evaluator <- function(handle, scale, sigma, release = FALSE) {
  nodes <- handle$cluster
  # The chunks of one scale stay with the data: a refit in the same units
  # (update() with other settings, profile(), confint()) finds them built.
  store <- paste0(handle$key, "/", sprintf("%a", scale[1]), "/", sprintf("%a", scale[2]))
  args <- lapply(seq_along(nodes), function(i) {
    list(handle$key, store, scale, handle$chunk_size, handle$groups[[i]], handle$first[i])
  })
  close <- resident_closer(handle, release)
  moments <- tryCatch(in_chunk_order(wire_call(nodes, worker_build, args)), error = function(e) {
    close()
    stop(e)
  })
  guarded <- function(expr) guard_own_workers(expr, handle, close)
  list(
    evaluate = function(par) {
      vprior <- par_to_vprior(par)
      guarded(sum_in_order(in_chunk_order(
        wire_call(nodes, worker_sums, rep(list(list(store, par, vprior, sigma)), length(nodes)))
      )))
    },
    moments = sum_in_order(moments) / handle$n,
    map = function(x, fun, ...) guarded(wire_map(handle$cluster, x, fun, ...)),
    close = close,
    n = handle$n,
    resident = handle
  )
}

# In worker order the chunks are in chunk order.
in_chunk_order <- function(per_worker) unlist(per_worker, recursive = FALSE)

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

# fun(chunk, ...) for every chunk of the kept data, on the workers that
# hold them, each chunk list(w1, w2) (with se1, se2 if the shares have
# them) of the rows chunk_rows() gives for the whole data; the values in
# chunk order. `fun` must be a function of the package (or of the base
# environment): workers look it up in their own namespace.
resident_chunk_map <- function(handle, fun, ...) {
  nodes <- handle$cluster
  args <- lapply(seq_along(nodes), function(i) {
    list(handle$key, handle$chunk_size, handle$groups[[i]], fun, list(...))
  })
  in_chunk_order(wire_call(nodes, worker_chunk_map, args))
}

# The same, keeping each worker's values (one number a pair, for its share
# in the order of the data) under `store` rather than returning them; only
# the rows with value <= `upto` come back, as resident_between() gives
# them, and for each of `edges` the number and the sum of the values at or
# below it (in the same call: each call costs a round trip).
resident_keep_values <- function(handle, store, upto, edges, fun, ...) {
  nodes <- handle$cluster
  args <- lapply(seq_along(nodes), function(i) {
    list(handle$key, handle$chunk_size, handle$groups[[i]], fun, list(...), store, upto, edges)
  })
  parts <- wire_call(nodes, worker_chunk_map, args)
  c(rows_and_values(parts), list(below = Reduce(`+`, lapply(parts, `[[`, "below"))))
}

# The rows (of the whole data, in its order) whose kept value x has
# lo < x <= hi, and those values: only these come back.
resident_between <- function(handle, store, lo, hi) {
  nodes <- handle$cluster
  rows_and_values(wire_call(nodes, worker_between, rep(list(list(store, lo, hi)), length(nodes))))
}

rows_and_values <- function(parts) {
  list(rows = unlist(lapply(parts, `[[`, "rows")), x = unlist(lapply(parts, `[[`, "x")))
}

resident_forget <- function(handle, store) {
  if (resident_alive(handle)) {
    wire_call(handle$cluster, worker_forget, rep(list(list(store)), length(handle$cluster)))
  }
  invisible(NULL)
}

# The data a call of update() offers (those of the fit it updates, kept on
# its cluster), if the new fit asks for the same cluster, the same data to
# the bit and the same chunks.
offered_resident <- function(workers, d, chunk_size) {
  offer <- wire_state$offered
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

# ---- what the workers run ----------------------------------------------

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

# Chunks `which` of the whole data, from the share that starts at row
# `first` (chunk k of the whole data is chunk k - offset of the share).
worker_build <- function(key, store, scale, chunk_size, which, first) {
  if (!is.null(worker_state[[store]])) return(worker_state[[store]]$moments)
  share <- worker_state[[key]]
  if (is.null(share)) stop("this worker no longer holds the fit's data (was it restarted?): fit again")
  offset <- (share$first - 1) %/% chunk_size
  chunks <- make_chunks(share$w1, share$w2, scale, chunk_size, which, offset)
  worker_state[[store]] <- chunks
  chunks$moments
}

worker_sums <- function(key, par, vprior, sigma) chunks_sums(worker_state[[key]], par, vprior, sigma)

# fun(chunk, args) for chunks `which` of the whole data, from the share
# under `key`; with `store`, the values are kept there (one vector for the
# share) and those <= `upto` returned instead.
worker_chunk_map <- function(key, chunk_size, which, fun, args, store = NULL, upto = -Inf, edges = double(0)) {
  share <- worker_state[[key]]
  if (is.null(share)) stop("this worker no longer holds the fit's data (was it restarted?): fit again")
  offset <- (share$first - 1) %/% chunk_size
  n <- length(share$w1)
  values <- lapply(which - offset, function(k) {
    idx <- chunk_rows(k, n, chunk_size)
    chunk <- list(w1 = share$w1[idx], w2 = share$w2[idx])
    if (!is.null(share$se1)) {
      chunk$se1 <- share$se1[idx]
      chunk$se2 <- share$se2[idx]
    }
    value <- do.call(fun, c(list(chunk), args))
    collect_garbage(length(idx), vectors = 40)
    value
  })
  if (is.null(store)) return(values)
  x <- unlist(values)
  worker_state[[store]] <- list(x = x, first = share$first)
  below <- vapply(edges, function(e) {
    at <- which(x <= e)
    c(length(at), sum(x[at]))
  }, double(2))
  c(worker_between(store, -Inf, upto), list(below = below))
}

worker_between <- function(store, lo, hi) {
  kept <- worker_state[[store]]
  i <- which(kept$x > lo & kept$x <= hi)
  # Rows of the whole data; integers, as which() gives them here.
  shift <- kept$first - 1
  if (shift <= .Machine$integer.max) shift <- as.integer(shift)
  list(rows = i + shift, x = kept$x[i])
}

# Drops `key` and the chunks built from it ("key/...").
worker_forget <- function(key) {
  held <- ls(worker_state, all.names = TRUE)
  gone <- held[held %in% key | sub("/.*", "", held) %in% key]
  if (length(gone)) rm(list = gone, envir = worker_state)
  invisible(NULL)
}

# ---- calls over the wire -----------------------------------------------

node_connection <- function(node) {
  con <- if (is.list(node)) node$con
  if (inherits(con, "connection")) con
}

# parallel's socket nodes write XDR; SOCK0 nodes (fork workers among them)
# native byte order. Reading takes either.
node_xdr <- function(node) !inherits(node, "SOCK0node")

connection_id <- function(con) attr(con, "conn_id")

same_connection <- function(a, b) !is.null(a) && !is.null(b) && identical(connection_id(a), connection_id(b))

remember_label <- function(node, text) {
  con <- node_connection(node)
  if (!is.null(con)) wire_state$labels[[length(wire_state$labels) + 1L]] <- list(con = con, text = text)
}

# "worker 2 of 3 (host, pid 1234)", as far as known.
node_label <- function(nodes, i) {
  con <- node_connection(nodes[[i]])
  known <- Filter(function(entry) same_connection(entry$con, con), wire_state$labels)
  where <- if (length(known)) known[[length(known)]]$text else nodes[[i]]$host %||% "?"
  sprintf("worker %d of %d (%s)", i, length(nodes), where)
}

# The first recorded fault of any of the nodes' connections, or NULL.
cluster_fault <- function(nodes) {
  for (node in nodes) {
    con <- node_connection(node)
    for (fault in wire_state$faults) if (same_connection(fault$con, con)) return(fault$message)
  }
  NULL
}

mark_unusable <- function(nodes, message) {
  for (node in nodes) {
    con <- node_connection(node)
    if (!is.null(con)) wire_state$faults[[length(wire_state$faults) + 1L]] <- list(con = con, message = message)
  }
}

queue_release <- function(connections, key) {
  wire_state$releases[[length(wire_state$releases) + 1L]] <- list(connections = connections, key = key)
}

# Keys whose handles were garbage collected, dropped on the workers now
# (the finalizer cannot call them itself: it may run in the middle of
# another call on the same connection).
flush_releases <- function(nodes) {
  if (!length(wire_state$releases)) return(invisible(NULL))
  cons <- lapply(nodes, node_connection)
  mine <- vapply(wire_state$releases, function(entry) {
    any(vapply(entry$connections, function(a) any(vapply(cons, same_connection, logical(1), a)), logical(1)))
  }, logical(1))
  if (!any(mine)) return(invisible(NULL))
  keys <- vapply(wire_state$releases[mine], `[[`, "", "key")
  wire_state$releases <- wire_state$releases[!mine]
  try(wire_call(nodes, worker_forget, rep(list(list(keys)), length(nodes))), silent = TRUE)
  invisible(NULL)
}

worker_error <- function(message, class = NULL) {
  structure(class = c(class, "dorvane_worker_error", "error", "condition"),
    list(message = message, call = NULL))
}

# Reads a reply that is waiting on `con`: its value, or the error that
# stopped the worker's job, or (the connection broken) NULL with `dead`.
read_reply <- function(con) {
  suspendInterrupts(tryCatch(list(message = unserialize(con)), error = function(e) list(dead = conditionMessage(e))))
}

send_call <- function(node, fun, args) {
  msg <- list(type = "EXEC", data = list(fun = fun, args = args, return = TRUE, tag = NULL), tag = NULL)
  suspendInterrupts(tryCatch({
    serialize(msg, node_connection(node), xdr = node_xdr(node))
    TRUE
  }, error = function(e) FALSE))
}

# Replies already waiting before a call are those of a call that was cut
# short elsewhere (a parallel function interrupted by the user): read and
# dropped, so the call does not take them for its own.
discard_stale <- function(nodes) {
  cons <- lapply(nodes, node_connection)
  repeat {
    waiting <- socketSelect(cons, FALSE, timeout = 0)
    if (!any(waiting)) break
    for (i in which(waiting)) {
      r <- read_reply(cons[[i]])
      if (!is.null(r$dead)) fail_nodes(nodes, i, "has died")
    }
  }
}

fail_nodes <- function(nodes, i, what) {
  message <- sprintf("%s %s", node_label(nodes, i), what)
  mark_unusable(nodes, message)
  stop(worker_error(paste0(message, ": the cluster cannot be used any more; stop it with ",
    "parallel::stopCluster() and make a new one (the fit itself can be run again)"), "dorvane_cluster_lost"))
}

check_usable <- function(nodes) {
  fault <- cluster_fault(nodes)
  if (!is.null(fault)) {
    stop_arg("cluster", "cannot be used: ", fault, " during an earlier call; stop it with parallel::stopCluster() ",
      "and make a new one")
  }
}

# One call per node (node i gets fun(args[[i]])), all sent before any is
# read; the values in node order.
wire_call <- function(nodes, fun, args) {
  jobs <- lapply(seq_along(nodes), function(i) list(node = i, fun = fun, args = args[[i]]))
  values <- wire_stream(nodes, jobs)
  values
}

# Jobs list(node, fun, args), written to their nodes in the order given;
# replies are read as they come (and before a node has more than a few
# calls in flight). The values come back in the order of the jobs. A
# worker that dies or falls silent is reported after every other worker's
# reply has been read. `meanwhile()`, if given, runs here once all the
# jobs are sent, while the workers compute; `on_give_up(i)` as soon as
# node i is given up (so that workers waiting on it can stop).
wire_stream <- function(nodes, jobs, meanwhile = NULL, on_give_up = NULL) {
  if (!all(vapply(nodes, function(node) !is.null(node_connection(node)), logical(1)))) {
    return(foreign_cluster_stream(nodes, jobs))
  }
  check_usable(nodes)
  flush_releases(nodes)
  discard_stale(nodes)
  cons <- lapply(nodes, node_connection)
  timeout <- worker_timeout()
  notice <- worker_notice()
  noticed <- rep(FALSE, length(nodes))
  values <- vector("list", length(jobs))
  # Per node, the jobs sent and not yet answered, oldest first.
  queue <- rep(list(integer(0)), length(nodes))
  gone <- rep(FALSE, length(nodes))
  lost <- NULL
  remote_error <- NULL
  sent_at <- rep(Sys.time(), length(nodes))
  give_up <- function(i, what) {
    if (is.null(lost)) lost <<- list(node = i, what = what)
    gone[i] <<- TRUE
    queue[[i]] <<- integer(0)
    if (!is.null(on_give_up)) try(on_give_up(i), silent = TRUE)
  }
  receive <- function(wait) {
    busy <- which(lengths(queue) > 0)
    if (!length(busy)) return(invisible(FALSE))
    ready <- socketSelect(cons[busy], FALSE, timeout = wait)
    for (i in busy[ready]) {
      reply <- read_reply(cons[[i]])
      if (!is.null(reply$dead)) {
        give_up(i, "has died (its connection broke)")
        next
      }
      job <- queue[[i]][1]
      queue[[i]] <<- queue[[i]][-1]
      sent_at[i] <<- Sys.time()
      noticed[i] <<- FALSE
      msg <- reply$message
      if (isTRUE(msg$success)) {
        values[job] <<- list(msg$value)
      } else if (is.null(remote_error)) {
        remote_error <<- sprintf("%s: %s", node_label(nodes, i), paste(as.character(msg$value), collapse = " "))
      }
    }
    for (i in setdiff(busy, busy[ready])) {
      waited <- as.double(difftime(Sys.time(), sent_at[i], units = "secs"))
      if (waited > timeout) {
        give_up(i, sprintf("did not answer within %g s (options(dorvane.worker_timeout))", timeout))
      } else if (waited > notice && !noticed[i]) {
        noticed[i] <<- TRUE
        message(sprintf(paste0("dorvane: %s has not answered for %.0f s; waiting for it up to %g s ",
          "(options(dorvane.worker_timeout)), then giving up on it"), node_label(nodes, i), waited, timeout))
      }
    }
    invisible(any(ready))
  }
  interrupted <- function(condition) {
    # Ctrl-C while the workers compute: read what they still owe, so the
    # cluster is clean for the next call, unless that takes too long.
    drained <- tryCatch({
      deadline <- Sys.time() + min(timeout, 30)
      while (any(lengths(queue) > 0) && Sys.time() < deadline) receive(0.5)
      !any(lengths(queue) > 0) && is.null(lost)
    }, interrupt = function(condition) FALSE)
    if (!drained) {
      busy <- which(lengths(queue) > 0 | gone)[1]
      message <- sprintf("%s was still working when a call was interrupted", node_label(nodes, busy))
      mark_unusable(nodes, message)
      stop(worker_error(paste0("interrupted: ", message, "; the cluster cannot be used any more: ",
        "stop it with parallel::stopCluster() and make a new one"), "dorvane_interrupted"))
    }
    stop(worker_error(paste0("interrupted; the replies the workers still owed were read and dropped, ",
      "so the cluster can be used again"), "dorvane_interrupted"))
  }
  tryCatch({
    for (k in seq_along(jobs)) {
      i <- jobs[[k]]$node
      while (length(queue[[i]]) >= 4L) receive(1)
      if (gone[i]) next
      if (!send_call(nodes[[i]], jobs[[k]]$fun, jobs[[k]]$args)) {
        give_up(i, "has died (the call could not be sent)")
        next
      }
      if (!length(queue[[i]])) sent_at[i] <- Sys.time()
      queue[[i]] <- c(queue[[i]], k)
      receive(0)
    }
    if (!is.null(meanwhile)) meanwhile()
    while (any(lengths(queue) > 0)) receive(1)
  }, interrupt = interrupted)
  if (!is.null(lost)) fail_nodes(nodes, lost$node, lost$what)
  if (!is.null(remote_error)) stop(worker_error(remote_error, "dorvane_remote_error"))
  values
}

# Clusters whose nodes are not socket connections (MPI, say): parallel's
# own calls, without the fault handling above.
foreign_cluster_stream <- function(nodes, jobs) {
  values <- vector("list", length(jobs))
  for (i in seq_along(nodes)) {
    mine <- which(vapply(jobs, function(job) as.double(job$node), 1) == i)
    node <- nodes[i]
    for (k in mine) {
      values[k] <- parallel::clusterCall(node, function(f, a) do.call(f, a), jobs[[k]]$fun, jobs[[k]]$args)
    }
  }
  values
}

# lapply(x, fun, ...) with the jobs spread over the nodes, each node taking
# the next job as it finishes one; the values in the order of x.
wire_map <- function(nodes, x, fun, ...) {
  extra <- list(...)
  jobs <- lapply(seq_along(x), function(k) {
    list(node = (k - 1L) %% length(nodes) + 1L, fun = fun, args = c(list(x[[k]]), extra))
  })
  wire_stream(nodes, jobs)
}

# ---- the future framework ----------------------------------------------

# Worker processes: a cluster from the parallel package (or a future plan
# that holds one, see workers_from_plan()), or a number of processes,
# capped at what this machine or its scheduler allows. `use_plan`: no
# `cores` or `cluster` was given, so the future plan in use decides.
check_workers <- function(cores, cluster, cores_name = "cores", use_plan = FALSE) {
  if (use_plan) {
    planned <- workers_from_plan(NULL)
    if (!is.null(planned)) return(check_workers(planned$cores, planned$cluster, cores_name))
  }
  if (!is.null(cluster)) {
    if (inherits(cluster, "FutureStrategy")) {
      planned <- workers_from_plan(cluster)
      return(check_workers(planned$cores, planned$cluster, cores_name))
    }
    if (!inherits(cluster, "cluster") || !length(cluster)) {
      stop_arg("cluster", "must be a cluster made by the parallel package (e.g. parallel::makeCluster()) ",
        "or a future plan holding one (future::plan(future::cluster, workers = cl))")
    }
    return(check_cluster_nodes(cluster))
  }
  cores <- check_whole(cores, cores_name)
  if (cores > 1L) {
    available <- parallelly::availableCores()
    if (cores > available) {
      message(sprintf("dorvane: %d worker processes asked for, but %d cores are available here (%s): using %d",
        cores, available, "parallelly::availableCores()", available))
      cores <- as.integer(available)
    }
  }
  cores
}


# Socket nodes whose connections are open: a stopped cluster (or a node
# put in from one) is named here, not left to fail on a closed connection.
# Clusters of other kinds (no connection in any node) are parallel's to
# call.
check_cluster_nodes <- function(cluster) {
  cons <- lapply(cluster, node_connection)
  has <- !vapply(cons, is.null, logical(1))
  if (!any(has)) return(cluster)
  if (!all(has)) {
    i <- which(!has)[1]
    stop_arg("cluster", "mixes socket workers with a node that is not one (node ", i, " of ", length(cluster),
      ", a ", class(cluster[[i]])[1], "); make the cluster with parallel::makeCluster() or dorvane_cluster()")
  }
  open <- vapply(cons, function(con) isTRUE(tryCatch(isOpen(con), error = function(e) FALSE)), logical(1))
  if (!all(open)) {
    i <- which(!open)[1]
    stop_arg("cluster", if (all(!open)) "has been stopped" else "has a stopped worker", " (the connection to ",
      node_label(cluster, i), " is closed): make a new cluster with dorvane_cluster() or parallel::makeCluster(), ",
      "or leave `cluster` out to work in this process")
  }
  cluster
}

# The workers a future plan stands for: plan(cluster, workers = cl) gives
# the cluster cl itself (its workers then keep the fit's data like any
# cluster's); plan(multisession) or plan(multicore) with N workers gives N
# processes of the package's own (future's own workers are busy with its
# futures, and a fit needs workers that keep its chunks); sequential, a
# single worker, or a plan that runs elsewhere (a batch scheduler) gives
# the serial fit. `strategy` NULL: the plan in use, if the user loaded
# future at all (the fit does not load it just to look).
workers_from_plan <- function(strategy) {
  if (is.null(strategy)) {
    if (!isNamespaceLoaded("future")) return(NULL)
    strategy <- future::plan()
  }
  if (inherits(strategy, "sequential") || inherits(strategy, "uniprocess")) return(list(cores = 1L))
  workers <- formals(strategy)$workers
  if (inherits(strategy, "cluster") && !inherits(strategy, "multisession")) {
    workers <- eval(workers, environment(strategy))
    if (inherits(workers, "cluster")) return(list(cluster = workers))
  }
  if (inherits(strategy, "multiprocess") || inherits(strategy, "multicore") || inherits(strategy, "cluster")) {
    n <- tryCatch(future::nbrOfWorkers(strategy), error = function(e) 1L)
    if (!is.finite(n)) n <- 1L
    return(list(cores = max(1L, as.integer(n))))
  }
  list(cores = 1L)
}
