# Shared by the worker tests and the two-host script (tests/hosts).

# Makes worker `i` run `hook(calls)` before each call of `fun`, by
# default each of its evaluations (the package's functions are sent over
# the wire, but the chunk sums they call, and the mixture's view of a
# chunk, are looked up in the worker's own namespace).
on_worker_evaluation <- function(cl, i, hook, fun = "chunks_sums") {
  environment(hook) <- globalenv()
  parallel::clusterCall(cl[i], function(hook, fun) {
    ns <- asNamespace("dorvane")
    original <- get(fun, ns)
    calls <- 0
    unlockBinding(fun, ns)
    assign(fun, function(...) {
      calls <<- calls + 1
      hook(calls)
      original(...)
    }, envir = ns)
    NULL
  }, hook, fun)
}

# The noise and the pairs most worker tests fit.
worker_sigma <- c(1, 0.3, 1.5)
worker_pairs <- function(n = 6000, seed = 31) simulate_pairs(n, 0.25, c(4, 1.2, 1), worker_sigma, seed = seed)

# A socket cluster of two with this package loaded, from where it is
# installed here, with no-delay sockets (a plain one waits 40 ms a
# reply). Named hosts are not capped at this machine's cores, as a count is.
two_workers <- function() {
  cl <- dorvane_cluster(rep("localhost", 2))
  lib <- dirname(getNamespaceInfo("dorvane", "path"))
  load <- function(lib) {
    loadNamespace("dorvane", lib.loc = c(lib, .libPaths()))
    NULL
  }
  environment(load) <- globalenv()
  parallel::clusterCall(cl, load, lib)
  cl
}

# More pairs than the mixture fits its weights on (50,000), so that its
# passes over all of them run.
mixture_pairs <- function(seed = 5) {
  x <- three_part_data(52000, seed, r = 0.3)
  se <- 0.5 + (seq_along(x$b1) %% 7) / 4
  list(b1 = x$b1 * se, b2 = x$b2 * se, se1 = se, se2 = rev(se))
}

# Each prior's fit to the pairs d (normal) or the estimates x (mixture),
# given more arguments (a cluster).
fits_of_both_priors <- function(d, x) {
  list(
    normal = function(...) dorvane_fit(d, sigma = worker_sigma, prior = "normal", chunk_size = 3000, ...),
    mixture = function(...) dorvane_fit(x$b1, x$b2, se1 = x$se1, se2 = x$se2, cor = 0.3, chunk_size = 9000, ...)
  )
}

# expr with the package's function `name` made to fail: what runs on the
# workers is not computed here.
not_here <- function(name, expr) {
  ns <- asNamespace("dorvane")
  original <- get(name, ns)
  unlockBinding(name, ns)
  assign(name, function(...) stop(name, " called here"), envir = ns)
  on.exit(assign(name, original, envir = ns))
  expr
}

# Worker 2 of cl kills itself at its third call of the package's function
# `hook`; the error that names it.
kill_second_worker <- function(cl, hook) {
  pid <- parallel::clusterCall(cl[2], Sys.getpid)[[1]]
  on_worker_evaluation(cl, 2, function(calls) if (calls == 3) tools::pskill(Sys.getpid(), tools::SIGKILL), hook)
  sprintf("worker 2 of 2 \\(.*pid %d\\) has died.*stopCluster", pid)
}

without_workers <- function(fit) {
  fit$call <- NULL
  fit$resident <- NULL
  fit
}
