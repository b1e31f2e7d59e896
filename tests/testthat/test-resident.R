# Data kept on the workers: sent once and serving later calls bit for
# bit, their release, the mixture's passes on them, the fit's own workers
# stopped on an interrupt, the user's random stream left alone, a share
# written in place. At most two worker processes at a time.

test_that("data sent to a cluster once serve confint(), profile() and predict(), bit for bit", {
  d <- worker_pairs()
  serial <- dorvane_fit(d, sigma = worker_sigma, prior = "normal", chunk_size = 700)
  cl <- two_workers()
  on.exit(parallel::stopCluster(cl))
  before <- dorvane:::wire_state$shipped
  fit <- dorvane_fit(d, sigma = worker_sigma, prior = "normal", chunk_size = 700, cluster = cl)
  sent <- dorvane:::wire_state$shipped - before
  expect_identical(sent, c(shipments = 1, bytes = 16 * length(d$w1)))
  expect_identical(coef(fit), coef(serial))
  expect_identical(confint(fit, "rho"), confint(serial, "rho"))
  expect_identical(profile(fit, "p", steps = 1), profile(serial, "p", steps = 1))
  expect_identical(predict(fit), predict(serial))
  # Nothing was sent again; the workers hold one share each, and the
  # chunks built from it in the data's units.
  expect_identical(dorvane:::wire_state$shipped - before, sent)
  held <- parallel::clusterCall(cl, function() ls(dorvane:::worker_state))
  expect_identical(vapply(held, function(keys) sum(!grepl("/", keys)), 1L), c(1L, 1L))
  expect_identical(lengths(held), c(2L, 2L))
  # Released, the shares go; the fit works on its own copy.
  expect_true(dorvane_release(fit))
  expect_identical(lengths(parallel::clusterCall(cl, function() ls(dorvane:::worker_state))), c(0L, 0L))
  expect_identical(confint(fit, "rho"), confint(serial, "rho"))
  # A fit garbage collected releases its shares at the next call.
  other <- dorvane_fit(d, sigma = worker_sigma, prior = "normal", chunk_size = 700, cluster = cl)
  rm(other, held)
  gc()
  dorvane_fit(d, sigma = worker_sigma, prior = "normal", chunk_size = 700, cluster = cl, keep_data = FALSE)
  expect_identical(lengths(parallel::clusterCall(cl, function() ls(dorvane:::worker_state))), c(0L, 0L))
  # After the cluster stops, predict() and confint() run here.
  kept <- dorvane_fit(d, sigma = worker_sigma, prior = "normal", chunk_size = 700, cluster = cl)
  parallel::stopCluster(cl)
  on.exit()
  expect_identical(predict(kept), predict(serial))
  expect_identical(confint(kept, "rho"), confint(serial, "rho"))
})

test_that("the mixture prior's passes run on the workers, with one process's bits, and its data stay there", {
  skip_on_os("windows")
  x <- mixture_pairs()
  one_sigma <- list(w1 = x$b1 / x$se1, w2 = x$b2 / x$se1)
  fit_mixture <- function(case, ...) {
    if (case == "sigma") return(dorvane_fit(one_sigma, sigma = worker_sigma, chunk_size = 9000, ...))
    dorvane_fit(x$b1, x$b2, se1 = x$se1, se2 = x$se2, chunk_size = 9000, ...)
  }
  cl <- two_workers()
  on.exit(parallel::stopCluster(cl))
  # Counts the chunks worker 2 puts into the mixture's view.
  on_worker_evaluation(cl, 2, function(calls) assign("views", calls, globalenv()), "mixture_data")
  views <- function() parallel::clusterCall(cl[2], function() get0("views", globalenv(), ifnotfound = 0))[[1]]
  # With one sigma; with per-pair standard errors and the noise
  # correlation estimated (every pass over all the pairs).
  serial <- list()
  for (case in c("sigma", "se")) {
    serial[[case]] <- fit_mixture(case)
    expect_identical(without_workers(fit_mixture(case, cores = 2)), without_workers(serial[[case]]), info = case)
    seen <- views()
    expect_identical(without_workers(fit_mixture(case, cluster = cl)), without_workers(serial[[case]]), info = case)
    expect_gt(views(), seen)
  }
  # The data go once, with the standard errors, and a second fit with
  # other settings finds them there.
  before <- dorvane:::wire_state$shipped
  fit <- dorvane_fit(x$b1, x$b2, se1 = x$se1, se2 = x$se2, chunk_size = 9000, cluster = cl)
  sent <- dorvane:::wire_state$shipped - before
  expect_identical(sent, c(shipments = 1, bytes = 32 * 52000))
  again <- update(fit, nullweight = 2)
  expect_identical(dorvane:::wire_state$shipped - before, sent)
  expect_identical(without_workers(again), without_workers(update(serial$se, nullweight = 2)))
})

test_that("fits on workers leave the user's random stream alone", {
  skip_on_os("windows")
  d <- worker_pairs(3000)
  cl <- two_workers()
  on.exit(parallel::stopCluster(cl))
  for (workers in list(list(cores = 2), list(cluster = cl))) {
    set.seed(42)
    before <- .Random.seed
    fit <- do.call(dorvane_fit, c(list(d, sigma = worker_sigma, chunk_size = 700, prior = "normal"), workers))
    expect_identical(.Random.seed, before, info = names(workers))
  }
})

test_that("an interrupt stops the fit's own workers, leaving none behind", {
  skip_on_os("windows") # there cores > 1 starts socket workers, which do not inherit the hook
  skip_if_not(Sys.info()[["sysname"]] == "Linux", "lists child processes with Linux's ps")
  d <- worker_pairs()
  parent <- Sys.getpid()
  # Live R children (an exited one awaiting its parent's wait is gone).
  r_children <- function() {
    rows <- suppressWarnings(system2("ps", c("-o", "pid=,stat=,comm=", "--ppid", parent), stdout = TRUE))
    rows <- trimws(rows[grepl(" R$", rows) & !grepl("^ *[0-9]+ +Z", rows)])
    sub(" .*", "", rows)
  }
  before <- r_children()
  # The package's own workers are forked from here, so they inherit the
  # hook that makes the first of them interrupt this process. Only the
  # first: the directory made atomically is the token, so no second
  # SIGINT can land after the fit has handled the first (as one did,
  # halting the whole test run, when every worker sent one).
  token <- tempfile("interrupt")
  ns <- asNamespace("dorvane")
  original <- get("chunks_sums", ns)
  unlockBinding("chunks_sums", ns)
  assign("chunks_sums", function(...) {
    if (Sys.getpid() != parent && dir.create(token, showWarnings = FALSE)) {
      tools::pskill(parent, tools::SIGINT)
      Sys.sleep(0.5)
    }
    original(...)
  }, envir = ns)
  on.exit(assign("chunks_sums", original, envir = ns))
  expect_error(dorvane_fit(d, sigma = worker_sigma, prior = "normal", chunk_size = 700, cores = 2),
    "interrupted; the fit's worker processes were stopped")
  assign("chunks_sums", original, envir = ns)
  # A stopped worker finishes the chunk it was on before it exits.
  for (wait in 1:50) if (!length(setdiff(r_children(), before))) break else Sys.sleep(0.1)
  expect_identical(setdiff(r_children(), before), character(0))
})

test_that("a worker writes each piece of its share in place, not into a copy of the share", {
  skip_if_not(capabilities("profmem"))
  ns <- asNamespace("dorvane")
  key <- "share-in-place"
  ns$worker_open_share(key, 10, 1, has_se = TRUE)
  on.exit(rm(list = key, envir = ns$worker_state))
  share <- ns$worker_state[[key]]
  copies <- utils::capture.output({
    invisible(tracemem(share$w1))
    invisible(tracemem(share$se2))
    invisible(ns$worker_receive(key, 1, 1:6 + 0.5, -(1:6), rep(2, 6), rep(3, 6)))
  })
  expect_identical(copies, character(0))
  ns$worker_receive(key, 7, 7:10 + 0.5, -(7:10), rep(2, 4), rep(3, 4))
  ns$worker_seal_share(key)
  kept <- ns$worker_state[[key]]
  expect_identical(list(kept$w1, kept$w2, kept$se1, kept$se2), list(1:10 + 0.5, -(1:10) + 0, rep(2, 10), rep(3, 10)))
})
