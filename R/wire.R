# The wire: calls written to every worker and the replies read as they
# come.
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

# ---- nodes, their connections and their faults -------------------------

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

# ---- calls -------------------------------------------------------------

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
  stream <- new_stream(nodes, length(jobs), on_give_up)
  tryCatch({
    send_jobs(stream, jobs)
    if (!is.null(meanwhile)) meanwhile()
    while (any(lengths(stream$queue) > 0)) receive_replies(stream, 1)
  }, interrupt = function(condition) stream_interrupted(stream))
  if (!is.null(stream$lost)) fail_nodes(nodes, stream$lost$node, stream$lost$what)
  if (!is.null(stream$remote_error)) stop(worker_error(stream$remote_error, "dorvane_remote_error"))
  stream$values
}

# What one call of wire_stream() knows of its nodes while it runs: per
# node the jobs sent and not yet answered (oldest first), when it last
# answered or was first sent a job, whether its silence was reported and
# whether it was given up; the first node lost and the first error a job
# raised; the values so far.
new_stream <- function(nodes, n_jobs, on_give_up) {
  stream <- new.env(parent = emptyenv())
  stream$nodes <- nodes
  stream$cons <- lapply(nodes, node_connection)
  stream$timeout <- worker_timeout()
  stream$notice <- worker_notice()
  stream$noticed <- rep(FALSE, length(nodes))
  stream$values <- vector("list", n_jobs)
  stream$queue <- rep(list(integer(0)), length(nodes))
  stream$gone <- rep(FALSE, length(nodes))
  stream$lost <- NULL
  stream$remote_error <- NULL
  stream$sent_at <- rep(Sys.time(), length(nodes))
  stream$on_give_up <- on_give_up
  stream
}

# Each job to its node, reading what has come in after each, and waiting
# while its node has four calls in flight.
send_jobs <- function(stream, jobs) {
  for (k in seq_along(jobs)) {
    i <- jobs[[k]]$node
    while (length(stream$queue[[i]]) >= 4L) receive_replies(stream, 1)
    if (stream$gone[i]) next
    if (!send_call(stream$nodes[[i]], jobs[[k]]$fun, jobs[[k]]$args)) {
      give_up(stream, i, "has died (the call could not be sent)")
      next
    }
    if (!length(stream$queue[[i]])) stream$sent_at[i] <- Sys.time()
    stream$queue[[i]] <- c(stream$queue[[i]], k)
    receive_replies(stream, 0)
  }
}

give_up <- function(stream, i, what) {
  if (is.null(stream$lost)) stream$lost <- list(node = i, what = what)
  stream$gone[i] <- TRUE
  stream$queue[[i]] <- integer(0)
  if (!is.null(stream$on_give_up)) try(stream$on_give_up(i), silent = TRUE)
}

# Reads the replies that arrive within `wait` seconds, then looks at the
# nodes still silent; TRUE if any reply came.
receive_replies <- function(stream, wait) {
  busy <- which(lengths(stream$queue) > 0)
  if (!length(busy)) return(invisible(FALSE))
  ready <- socketSelect(stream$cons[busy], FALSE, timeout = wait)
  for (i in busy[ready]) take_reply(stream, i)
  for (i in setdiff(busy, busy[ready])) check_silence(stream, i)
  invisible(any(ready))
}

# The reply waiting from node i answers its oldest job in flight.
take_reply <- function(stream, i) {
  reply <- read_reply(stream$cons[[i]])
  if (!is.null(reply$dead)) {
    give_up(stream, i, "has died (its connection broke)")
    return(invisible(NULL))
  }
  job <- stream$queue[[i]][1]
  stream$queue[[i]] <- stream$queue[[i]][-1]
  stream$sent_at[i] <- Sys.time()
  stream$noticed[i] <- FALSE
  msg <- reply$message
  if (isTRUE(msg$success)) {
    stream$values[job] <- list(msg$value)
  } else if (is.null(stream$remote_error)) {
    stream$remote_error <- sprintf("%s: %s", node_label(stream$nodes, i),
      paste(as.character(msg$value), collapse = " "))
  }
  invisible(NULL)
}

# A node silent past the notice is reported once, past the timeout given
# up.
check_silence <- function(stream, i) {
  waited <- as.double(difftime(Sys.time(), stream$sent_at[i], units = "secs"))
  if (waited > stream$timeout) {
    give_up(stream, i, sprintf("did not answer within %g s (options(dorvane.worker_timeout))", stream$timeout))
  } else if (waited > stream$notice && !stream$noticed[i]) {
    stream$noticed[i] <- TRUE
    message(sprintf(paste0("dorvane: %s has not answered for %.0f s; waiting for it up to %g s ",
      "(options(dorvane.worker_timeout)), then giving up on it"), node_label(stream$nodes, i), waited, stream$timeout))
  }
}

# Ctrl-C while the workers compute: read what they still owe, so the
# cluster is clean for the next call, unless that takes too long.
stream_interrupted <- function(stream) {
  drained <- tryCatch({
    deadline <- Sys.time() + min(stream$timeout, 30)
    while (any(lengths(stream$queue) > 0) && Sys.time() < deadline) receive_replies(stream, 0.5)
    !any(lengths(stream$queue) > 0) && is.null(stream$lost)
  }, interrupt = function(condition) FALSE)
  if (!drained) {
    busy <- which(lengths(stream$queue) > 0 | stream$gone)[1]
    message <- sprintf("%s was still working when a call was interrupted", node_label(stream$nodes, busy))
    mark_unusable(stream$nodes, message)
    stop(worker_error(paste0("interrupted: ", message, "; the cluster cannot be used any more: ",
      "stop it with parallel::stopCluster() and make a new one"), "dorvane_interrupted"))
  }
  stop(worker_error(paste0("interrupted; the replies the workers still owed were read and dropped, ",
    "so the cluster can be used again"), "dorvane_interrupted"))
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
