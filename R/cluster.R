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
