# Clusters and the workers a fit is given: stopped clusters and foreign
# nodes named, the same build on every worker, future plans, the sockets
# of the package's own clusters, the cores cap. At most two worker
# processes at a time.

test_that("a stopped cluster, or one with a node that is not a worker, is named before any call", {
  skip_on_os("windows")
  d <- worker_pairs(500)
  cl <- two_workers()
  fit <- dorvane_fit(d, sigma = worker_sigma, prior = "normal", cluster = cl)
  mixed <- cl
  mixed[[2]] <- list(host = "nowhere")
  expect_error(dorvane_fit(d, sigma = worker_sigma, prior = "normal", cluster = mixed),
    "`cluster` mixes socket workers with a node that is not one (node 2 of 2, a list)", fixed = TRUE)
  parallel::stopCluster(cl)
  says <- "`cluster` has been stopped (the connection to worker 1 of 2"
  expect_error(update(fit, nullweight = 2), says, fixed = TRUE)
  expect_error(dorvane_fit(d, sigma = worker_sigma, cluster = cl), says, fixed = TRUE)
  # Without the cluster the fit refits here, and predicts from its own copy.
  expect_equal(coef(update(fit, cluster = NULL)), coef(dorvane_fit(d, sigma = worker_sigma, prior = "normal")))
  expect_no_error(predict(fit))
})

test_that("a worker with another build of the package is refused, naming it", {
  d <- worker_pairs(500)
  lib <- tempfile("lib")
  dir.create(lib)
  on.exit(unlink(lib, recursive = TRUE))
  file.copy(system.file(package = "dorvane"), lib, recursive = TRUE)
  writeLines("another", file.path(lib, "dorvane", "build-id"))
  cl <- parallel::makePSOCKcluster(2)
  on.exit(parallel::stopCluster(cl), add = TRUE)
  # A function from the global environment: one from here would bring
  # the package's namespace along, and the worker would load it from the
  # usual library before the function ran.
  load_copy <- function(lib) {
    loadNamespace("dorvane", lib.loc = lib)
    Sys.getpid()
  }
  environment(load_copy) <- globalenv()
  pid <- parallel::clusterCall(cl[2], load_copy, lib)[[1]]
  expect_error(dorvane_fit(d, sigma = worker_sigma, prior = "normal", chunk_size = 100, cluster = cl),
    sprintf("`cluster` has worker 2 of 2 \\(.*pid %d\\) running another build of dorvane \\(build another", pid))
})

test_that("a future plan's cluster is used, and a plan is taken as `cluster`", {
  d <- worker_pairs()
  serial <- dorvane_fit(d, sigma = worker_sigma, prior = "normal", chunk_size = 700)
  cl <- two_workers()
  old <- future::plan(future::cluster, workers = cl)
  on.exit({
    future::plan(old)
    parallel::stopCluster(cl)
  })
  before <- dorvane:::wire_state$shipped[["shipments"]]
  fit <- dorvane_fit(d, sigma = worker_sigma, prior = "normal", chunk_size = 700)
  expect_identical(dorvane:::wire_state$shipped[["shipments"]], before + 1)
  expect_identical(coef(fit), coef(serial))
  expect_identical(coef(dorvane_fit(d, sigma = worker_sigma, prior = "normal", chunk_size = 700, cluster = future::plan())), coef(serial))
  # A future on the same cluster still works afterwards.
  expect_identical(future::value(future::future(1 + 1)), 2)
  future::plan(future::sequential)
  expect_identical(dorvane:::check_workers(1L, future::plan()), 1L)
})

test_that("the package's clusters open their workers' sockets with no delay, and serve fits", {
  d <- worker_pairs(3000)
  serial <- dorvane_fit(d, sigma = worker_sigma, prior = "normal", chunk_size = 700)
  here <- getOption("socketOptions")
  # Each way of starting workers, and a setting of the user's own that the
  # socket workers must keep beside the package's.
  starts <- list(
    psock = function() dorvane_cluster(2, rscript_args = c("-e", shQuote("options(dorvane.mark = 1)"))),
    fork = function() dorvane_cluster(2, "fork"),
    own = function() dorvane:::start_cluster(list(), 2)
  )
  if (.Platform$OS.type != "unix") starts <- starts["psock"]
  for (start in names(starts)) {
    cl <- starts[[start]]()
    seen <- tryCatch({
      settings <- parallel::clusterCall(cl, function() c(getOption("socketOptions"), getOption("dorvane.mark")))
      if (start != "own") {
        fit <- dorvane_fit(d, sigma = worker_sigma, prior = "normal", chunk_size = 700, cluster = cl)
        expect_identical(coef(fit), coef(serial), label = start)
      }
      settings
    }, finally = parallel::stopCluster(cl))
    expect_identical(seen[[2]], c("no-delay", if (start == "psock") "1"), label = start)
    expect_identical(getOption("socketOptions"), here, label = start)
  }
  expect_error(dorvane_cluster(2, "mpi"), "`type` must be")
  expect_error(dorvane_cluster(0), "`workers` must be a whole number >= 1")
})

test_that("cores above what is available are capped with a message", {
  old <- options(mc.cores = 2L)
  on.exit(options(old))
  d <- worker_pairs(3000)
  skip_on_os("windows")
  expect_message(fit <- dorvane_fit(d, sigma = worker_sigma, prior = "normal", chunk_size = 700, cores = 64),
    "64 worker processes asked for, but 2 cores are available.*using 2")
  expect_identical(coef(fit), coef(dorvane_fit(d, sigma = worker_sigma, prior = "normal", chunk_size = 700)))
  # dorvane_cluster() takes a count the same way.
  expect_message(cl <- dorvane_cluster(.Machine$integer.max, "fork"), "cores are available.*using 2")
  on.exit(parallel::stopCluster(cl), add = TRUE)
  expect_length(cl, 2L)
})
