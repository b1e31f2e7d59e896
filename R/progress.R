# Work on more than 10^7 pairs takes seconds a pass, so the posterior
# table and the normal prior's Newton evaluations report their progress
# through progressr: silent unless the user asks for it, with
# progressr::with_progress() or progressr::handlers(global = TRUE).
large_job <- function(n) n > 1e7

# One message per evaluation: how many a fit takes is not known ahead, so
# the bar does not move, the message says how far the fit is.
evaluation_progress <- function(n, envir = parent.frame()) {
  if (!large_job(n)) return(function() invisible(NULL))
  progressor <- progressr::progressor(steps = 1L, envir = envir)
  count <- 0L
  function() {
    count <<- count + 1L
    progressor(message = sprintf("likelihood pass %d over %d pairs", count, n), amount = 0)
  }
}
