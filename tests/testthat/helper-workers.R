# Shared by the worker tests and the two-host script (tests/hosts).

# Makes worker `i` run `hook(calls)` before each of its evaluations (the
# package's functions are sent over the wire, but the chunk sums they call
# are looked up in the worker's own namespace).
on_worker_evaluation <- function(cl, i, hook) {
  environment(hook) <- globalenv()
  parallel::clusterCall(cl[i], function(hook) {
    ns <- asNamespace("dorvane")
    original <- get("chunks_sums", ns)
    calls <- 0
    unlockBinding("chunks_sums", ns)
    assign("chunks_sums", function(...) {
      calls <<- calls + 1
      hook(calls)
      original(...)
    }, envir = ns)
    NULL
  }, hook)
}
