# The wire: faults that name the worker and leave the cluster drained or
# marked unusable (a killed worker, a silent one, an interrupt). At most
# two worker processes at a time.

test_that("a worker killed mid-fit or mid-predict is named, and the cluster then says it is unusable", {
  skip_on_os("windows")
  d <- worker_pairs()
  # Each prior's fit, and what its workers call once per chunk of a pass.
  cases <- list(
    normal = list(fit = function(cl) dorvane_fit(d, sigma = worker_sigma, prior = "normal", chunk_size = 700, cluster = cl),
      hook = "chunks_sums"),
    mixture = list(fit = function(cl) dorvane_fit(d, sigma = worker_sigma, chunk_size = 700, cluster = cl),
      hook = "mixture_data")
  )
  for (prior in names(cases)) {
    case <- cases[[prior]]
    cl <- two_workers()
    died <- kill_second_worker(cl, case$hook)
    expect_error(case$fit(cl), died, info = prior)
    expect_error(case$fit(cl), "`cluster` cannot be used: worker 2 of 2 .* has died", info = prior)
    # The surviving worker's reply was read: it answers the next call, not
    # the old one.
    expect_identical(parallel::clusterCall(cl[1], function() "fresh")[[1]], "fresh", info = prior)
    parallel::stopCluster(cl)
  }
  # Mid-predict on kept data, while the workers compute the table and
  # while they sort the list rates between them (the other waits on it),
  # also while this process works meanwhile (the sorts then wait on the
  # workers for every share, and must stop): the fit then predicts here
  # from its own copy.
  expected <- predict(dorvane_fit(d, sigma = worker_sigma, prior = "normal", chunk_size = 700))
  for (meanwhile in list(NULL, function() NULL)) for (hook in c("chunk_rows", "continue_running_sum")) {
    cl <- two_workers()
    fit <- cases$normal$fit(cl)
    table <- function() dorvane:::full_posterior(fit, dorvane:::new_or_fitted(fit, NULL, NULL, "fit"), TRUE, meanwhile)
    expect_error(table(), kill_second_worker(cl, hook), info = hook)
    expect_identical(table(), expected)
    # The dead worker may have left a call unread: writing to it then
    # fails, so the cluster is stopped as the package stops its own.
    dorvane:::stop_own_cluster(cl)
  }
})

test_that("a silent worker is reported while waited on, then given up at the timeout", {
  skip_on_os("windows")
  d <- worker_pairs(2000)
  cl <- two_workers()
  on.exit(parallel::stopCluster(cl))
  pid <- parallel::clusterCall(cl[2], Sys.getpid)[[1]]
  # Worker 2 goes silent (as behind a cut link) at its first evaluation.
  on_worker_evaluation(cl, 2, function(calls) Sys.sleep(5))
  old <- options(dorvane.worker_notice = 0.5, dorvane.worker_timeout = 2.5)
  on.exit(options(old), add = TRUE, after = FALSE)
  said <- character(0)
  expect_error(withCallingHandlers(
    dorvane_fit(d, sigma = worker_sigma, prior = "normal", chunk_size = 700, cluster = cl),
    message = function(m) {
      said <<- c(said, conditionMessage(m))
      invokeRestart("muffleMessage")
    }
  ), sprintf("worker 2 of 2 \\(.*pid %d\\) did not answer within 2.5 s \\(options\\(dorvane.worker_timeout\\)\\)", pid))
  expect_length(grep(sprintf("worker 2 of 2 \\(.*pid %d\\) has not answered for [0-9]+ s; waiting for it up to 2.5 s", pid),
    said), 1L)
  options(dorvane.worker_notice = -1)
  expect_error(dorvane:::worker_notice(), "`options(dorvane.worker_notice)` must be a positive number of seconds",
    fixed = TRUE)
})

test_that("an interrupt mid-fit drains the workers and leaves the cluster usable", {
  skip_on_os("windows")
  d <- worker_pairs()
  serial <- dorvane_fit(d, sigma = worker_sigma, prior = "normal", chunk_size = 700)
  cl <- two_workers()
  on.exit(parallel::stopCluster(cl))
  # Worker 1 interrupts this process during its third evaluation, as
  # Ctrl-C would, and answers a moment later.
  parallel::clusterCall(cl[1], function(pid) assign("parent_pid", pid, globalenv()), Sys.getpid())
  on_worker_evaluation(cl, 1, function(calls) {
    if (calls == 3) {
      tools::pskill(get("parent_pid", globalenv()), tools::SIGINT)
      Sys.sleep(0.5)
    }
  })
  expect_error(dorvane_fit(d, sigma = worker_sigma, prior = "normal", chunk_size = 700, cluster = cl), "interrupted.*can be used again")
  again <- dorvane_fit(d, sigma = worker_sigma, prior = "normal", chunk_size = 700, cluster = cl)
  expect_identical(coef(again), coef(serial))
})
