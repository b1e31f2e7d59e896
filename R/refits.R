# Independent refits (the signal test's bootstrap replicates, the
# profile's grid points, the ends of profile intervals) as futures, so that
# whatever plan the user has set runs them: sequential by default,
# multisession, a cluster, or a batch scheduler through future.batchtools.
# Random numbers come from parallel-safe streams, one per job, fixed by the
# seed (future.seed), so a seed gives the same results under any plan.
# Progress is reported through progressr, silent unless the user asks for
# it (progressr::handlers(), with_progress()).

# fun(job, ...) for each job. `cores > 1` runs them on workers of the
# package's own for this call only (the user's plan is restored after).
run_refits <- function(jobs, fun, ..., cores = 1L, seed = FALSE) {
  if (cores > 1L) {
    cluster <- start_cluster(NULL, cores)
    on.exit(stop_own_cluster(cluster), add = TRUE)
    old <- future::plan(future::cluster, workers = cluster)
    on.exit(future::plan(old), add = TRUE, after = FALSE)
  }
  # A fixed seed sets the streams only: the session's own stream is left
  # as it was (future.apply would move it).
  if (!isTRUE(seed) && !isFALSE(seed)) {
    saved <- get0(".Random.seed", envir = globalenv(), inherits = FALSE)
    on.exit(restore_random_seed(saved), add = TRUE)
  }
  progress <- progressr::progressor(along = jobs)
  future.apply::future_lapply(jobs, refit_one, fun = fun, progress = progress, ...,
    future.seed = seed, future.packages = "dorvane")
}

# At the top level, so that a future carries only its arguments, not the
# environment of the call that made it.
refit_one <- function(job, fun, progress, ...) {
  value <- fun(job, ...)
  progress()
  value
}


# How many workers the plan in use has (1 when the user never loaded
# future).
planned_workers <- function() {
  if (!isNamespaceLoaded("future")) return(1L)
  n <- future::nbrOfWorkers()
  if (is.finite(n)) as.integer(n) else 2L
}

# A fit stripped to what a refit elsewhere needs: no handle on this
# process's cluster connections, which mean nothing in another process.
portable_fit <- function(fit) {
  fit$resident <- NULL
  fit$call <- NULL
  fit
}

restore_random_seed <- function(saved) {
  if (is.null(saved)) {
    if (exists(".Random.seed", envir = globalenv(), inherits = FALSE)) rm(".Random.seed", envir = globalenv())
  } else {
    assign(".Random.seed", saved, envir = globalenv())
  }
}
