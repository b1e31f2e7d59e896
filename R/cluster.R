# Worker processes: clusters of the package's own (dorvane_cluster() and
# the workers `cores =` starts), the same build on every worker, and the
# workers a fit is given (`cores`, `cluster`, a future plan).

#' Start worker processes for fits on a cluster
#'
#' Starts a socket or fork cluster with the settings of the workers the
#' package starts itself (`cores =`): each worker's socket sends at once
#' (`options(socketOptions = "no-delay")`, set on the worker before it
#' opens its socket), and the workers give up on a silent master, and the
#' start on a worker that does not connect, after
#' `getOption("dorvane.worker_timeout")` seconds (default 3600; at most
#' 120 s for the start of socket workers). Use it for the `cluster` of
#' [dorvane_fit()] and keep the cluster for later fits on the same data.
#'
#' Why: on R versions whose sockets delay short writes (Nagle's algorithm,
#' as R 4.2 does), a worker's reply of more than a few kB waits about
#' 40 ms for this process to acknowledge the previous packet, and every
#' evaluation of the likelihood on a cluster waits for such replies. With
#' the workers' sockets sending at once a call returns in about 1 ms: at
#' 10^7 pairs on 8 workers a second fit on the data kept there takes about
#' a fifth less time. A cluster made by [parallel::makePSOCKcluster()] or
#' [parallel::makeForkCluster()] works just the same, but pays the wait;
#' the sockets of a cluster already running cannot be changed.
#'
#' @param workers The number of workers, or (for `"psock"`) the names of
#'   their hosts, as for [parallel::makePSOCKcluster()]. A number above
#'   [parallelly::availableCores()] is capped, with a message, as `cores =`
#'   is.
#' @param type `"psock"` for socket workers (any platform, other hosts
#'   too), `"fork"` for workers forked from this process (not on Windows).
#' @param ... More arguments for [parallel::makePSOCKcluster()] or
#'   [parallel::makeForkCluster()], e.g. `outfile`; `timeout` and
#'   `setup_timeout` replace the package's, and `rscript_args` are kept
#'   beside the setting of the socket.
#' @return The cluster (class `cluster`); stop it with
#'   [parallel::stopCluster()].
#' @seealso "Workers" in [dorvane_fit()].
#' @examples
#' cl <- dorvane_cluster(2)
#' d <- read.csv(system.file("extdata", "pairs.csv", package = "dorvane"))
#' fit <- dorvane_fit(d, sigma = c(1, 0.3, 1.5), prior = "normal", cluster = cl)
#' parallel::clusterCall(cl, getOption, "socketOptions")[[1]]
#' confint(fit, "rho") # on the data already on the workers
#' parallel::stopCluster(cl)
#' @export
dorvane_cluster <- function(workers, type = c("psock", "fork"), ...) {
  check_given("workers")
  type <- check_cluster_type(type)
  if (!(type == "psock" && is.character(workers) && length(workers) && !anyNA(workers))) {
    # A count of local workers is capped as `cores =` is: a mistyped count
    # must not fork thousands of processes.
    workers <- check_workers(workers, NULL, "workers")
  }
  args <- list(...)
  timeout <- worker_timeout()
  args$timeout <- args$timeout %||% timeout
  if (type == "fork") {
    # The children inherit the option, and open their sockets with it.
    return(with_no_delay(do.call(parallel::makeForkCluster, c(list(workers), args))))
  }
  args$setup_timeout <- args$setup_timeout %||% min(timeout, 120)
  args$rscript_args <- c(args$rscript_args, "-e", shQuote("options(socketOptions='no-delay')"))
  with_no_delay(do.call(parallel::makePSOCKcluster, c(list(workers), args)))
}

check_cluster_type <- function(type) {
  choices <- c("psock", "fork")
  if (identical(type, choices)) return(choices[1])
  if (!is.character(type) || length(type) != 1L || !type %in% choices) {
    stop_arg("type", "must be \"psock\" or \"fork\"")
  }
  if (type == "fork" && .Platform$OS.type != "unix") {
    stop_arg("type", "\"fork\" needs a platform that can fork processes: use \"psock\"")
  }
  type
}

# `expr` with this process's new sockets sending at once, the option as
# it was afterwards.
with_no_delay <- function(expr) {
  old <- options(socketOptions = "no-delay")
  on.exit(options(old))
  expr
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

# ---- the workers a fit is given ----------------------------------------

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
