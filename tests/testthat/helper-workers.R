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
