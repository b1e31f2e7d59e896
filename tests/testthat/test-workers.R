# Workers: data kept on a cluster between calls, faults that name the
# worker and leave the cluster drained or marked unusable, the same build
# on every worker, the sockets of the clusters the package starts, future
# plans, the cores cap and the user's random stream. At most two worker
# processes at a time.

sigma <- c(1, 0.3, 1.5)
pairs <- function(n = 6000, seed = 31) simulate_pairs(n, 0.25, c(4, 1.2, 1), sigma, seed = seed)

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
    normal = function(...) dorvane_fit(d, sigma = sigma, prior = "normal", chunk_size = 3000, ...),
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

test_that("data sent to a cluster once serve update(), confint() and profile(), bit for bit", {
  d <- pairs()
  serial <- dorvane_fit(d, sigma = sigma, prior = "normal", chunk_size = 700)
  cl <- two_workers()
  on.exit(parallel::stopCluster(cl))
  before <- dorvane:::wire_state$shipped
  fit <- dorvane_fit(d, sigma = sigma, prior = "normal", chunk_size = 700, cluster = cl)
  sent <- dorvane:::wire_state$shipped - before
  expect_identical(sent, c(shipments = 1, bytes = 16 * length(d$w1)))
  expect_identical(coef(fit), coef(serial))
  held <- update(fit, fixed = c(rho = 0))
  expect_identical(coef(held), coef(update(serial, fixed = c(rho = 0))))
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
  other <- dorvane_fit(d, sigma = sigma, prior = "normal", chunk_size = 700, cluster = cl)
  rm(other, held)
  gc()
  dorvane_fit(d, sigma = sigma, prior = "normal", chunk_size = 700, cluster = cl, keep_data = FALSE)
  expect_identical(lengths(parallel::clusterCall(cl, function() ls(dorvane:::worker_state))), c(0L, 0L))
  # After the cluster stops, predict() and confint() run here.
  kept <- dorvane_fit(d, sigma = sigma, prior = "normal", chunk_size = 700, cluster = cl)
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
    if (case == "sigma") return(dorvane_fit(one_sigma, sigma = sigma, chunk_size = 9000, ...))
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

test_that("a discovery list on data kept on the workers is the serial list, bit for bit, from candidates only", {
  skip_on_os("windows")
  x <- mixture_pairs(6)
  d <- pairs(20000)
  cl <- two_workers()
  on.exit(parallel::stopCluster(cl))
  cases <- fits_of_both_priors(d, x)
  for (prior in names(cases)) {
    serial <- cases[[prior]]()
    kept <- cases[[prior]](cluster = cl)
    lists <- expand.grid(by = c("signal", "sign1", "sign2"), fdr = c(0.01, 0.2), stringsAsFactors = FALSE)
    expected <- Map(function(by, fdr) dorvane_discoveries(serial, fdr, by), lists$by, lists$fdr)
    # lfdr is not computed here for the fit on the cluster.
    found <- not_here("lfdr_column", Map(function(by, fdr) dorvane_discoveries(kept, fdr, by), lists$by, lists$fdr))
    expect_identical(found, expected, info = prior)
    expect_gt(nrow(found[[1]]), 0)
    # The workers keep nothing of a list once it is made.
    held <- parallel::clusterCall(cl, function() ls(dorvane:::worker_state))
    expect_false(any(grepl("lfdr", unlist(held))), info = prior)
    dorvane_release(kept)
  }
})

test_that("predict() on data kept on the workers is the serial table, bit for bit, computed there", {
  skip_on_os("windows")
  x <- mixture_pairs(7)
  d <- pairs(20000)
  # Ties in lfdr and lfsr: repeated pairs share their q- and s-values,
  # and a seventh of the pairs are one pair (ties that fill a range of the
  # sorts the workers share); pairs with a missing value are left out of
  # the table's rates and padded back.
  d$w1[101:400] <- d$w1[1:300]
  d$w2[101:400] <- d$w2[1:300]
  same <- seq(1001, 20000, by = 7)
  d$w1[same] <- 2
  d$w2[same] <- -1
  x$b1[same] <- 4
  x$b2[same] <- -4
  d$w1[c(5, 9000)] <- NA
  x$b2[c(6, 30000)] <- NA
  cl <- two_workers()
  on.exit(parallel::stopCluster(cl))
  cases <- fits_of_both_priors(d, x)
  # Through files the workers and this process share, and through the
  # sockets.
  exchange <- tempfile("exchange")
  dir.create(exchange)
  tables <- list()
  for (prior in names(cases)) {
    serial <- cases[[prior]](na.action = stats::na.exclude)
    expected <- tables[[prior]] <- predict(serial)
    kept <- cases[[prior]](cluster = cl, na.action = stats::na.exclude)
    found <- not_here("posterior_table", lapply(list(exchange, FALSE), function(way) {
      old <- options(dorvane.exchange_dir = way)
      on.exit(options(old))
      predict(kept)
    }))
    expect_identical(found, list(expected, expected), info = prior)
    expect_identical(list.files(exchange), character(0), info = prior)
    dorvane_release(kept)
  }
  expect_gt(anyDuplicated(tables$normal$svalue1), 0)
  for (prior in names(tables)) {
    expect_gte(max(table(tables[[prior]]$lfdr)), length(same))
    expect_identical(sum(is.na(tables[[prior]]$qvalue)), 2L)
  }
})

test_that("a worker killed mid-fit or mid-predict is named, and the cluster then says it is unusable", {
  skip_on_os("windows")
  d <- pairs()
  # Each prior's fit, and what its workers call once per chunk of a pass.
  cases <- list(
    normal = list(fit = function(cl) dorvane_fit(d, sigma = sigma, prior = "normal", chunk_size = 700, cluster = cl),
      hook = "chunks_sums"),
    mixture = list(fit = function(cl) dorvane_fit(d, sigma = sigma, chunk_size = 700, cluster = cl),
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
  expected <- predict(dorvane_fit(d, sigma = sigma, prior = "normal", chunk_size = 700))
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
  d <- pairs(2000)
  cl <- two_workers()
  on.exit(parallel::stopCluster(cl))
  pid <- parallel::clusterCall(cl[2], Sys.getpid)[[1]]
  # Worker 2 goes silent (as behind a cut link) at its first evaluation.
  on_worker_evaluation(cl, 2, function(calls) Sys.sleep(5))
  old <- options(dorvane.worker_notice = 0.5, dorvane.worker_timeout = 2.5)
  on.exit(options(old), add = TRUE, after = FALSE)
  said <- character(0)
  expect_error(withCallingHandlers(
    dorvane_fit(d, sigma = sigma, prior = "normal", chunk_size = 700, cluster = cl),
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

test_that("a stopped cluster, or one with a node that is not a worker, is named before any call", {
  skip_on_os("windows")
  d <- pairs(500)
  cl <- two_workers()
  fit <- dorvane_fit(d, sigma = sigma, prior = "normal", cluster = cl)
  mixed <- cl
  mixed[[2]] <- list(host = "nowhere")
  expect_error(dorvane_fit(d, sigma = sigma, prior = "normal", cluster = mixed),
    "`cluster` mixes socket workers with a node that is not one (node 2 of 2, a list)", fixed = TRUE)
  parallel::stopCluster(cl)
  says <- "`cluster` has been stopped (the connection to worker 1 of 2"
  expect_error(update(fit, nullweight = 2), says, fixed = TRUE)
  expect_error(dorvane_fit(d, sigma = sigma, cluster = cl), says, fixed = TRUE)
  # Without the cluster the fit refits here, and predicts from its own copy.
  expect_equal(coef(update(fit, cluster = NULL)), coef(dorvane_fit(d, sigma = sigma, prior = "normal")))
  expect_no_error(predict(fit))
})

test_that("an interrupt mid-fit drains the workers and leaves the cluster usable", {
  skip_on_os("windows")
  d <- pairs()
  serial <- dorvane_fit(d, sigma = sigma, prior = "normal", chunk_size = 700)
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
  expect_error(dorvane_fit(d, sigma = sigma, prior = "normal", chunk_size = 700, cluster = cl), "interrupted.*can be used again")
  again <- dorvane_fit(d, sigma = sigma, prior = "normal", chunk_size = 700, cluster = cl)
  expect_identical(coef(again), coef(serial))
})

test_that("a worker with another build of the package is refused, naming it", {
  d <- pairs(500)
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
  expect_error(dorvane_fit(d, sigma = sigma, prior = "normal", chunk_size = 100, cluster = cl),
    sprintf("`cluster` has worker 2 of 2 \\(.*pid %d\\) running another build of dorvane \\(build another", pid))
})

test_that("a future plan's cluster is used, and a plan is taken as `cluster`", {
  d <- pairs()
  serial <- dorvane_fit(d, sigma = sigma, prior = "normal", chunk_size = 700)
  cl <- two_workers()
  old <- future::plan(future::cluster, workers = cl)
  on.exit({
    future::plan(old)
    parallel::stopCluster(cl)
  })
  before <- dorvane:::wire_state$shipped[["shipments"]]
  fit <- dorvane_fit(d, sigma = sigma, prior = "normal", chunk_size = 700)
  expect_identical(dorvane:::wire_state$shipped[["shipments"]], before + 1)
  expect_identical(coef(fit), coef(serial))
  expect_identical(coef(dorvane_fit(d, sigma = sigma, prior = "normal", chunk_size = 700, cluster = future::plan())), coef(serial))
  # A future on the same cluster still works afterwards.
  expect_identical(future::value(future::future(1 + 1)), 2)
  future::plan(future::sequential)
  expect_identical(dorvane:::check_workers(1L, future::plan()), 1L)
})

test_that("the package's clusters open their workers' sockets with no delay, and serve fits", {
  d <- pairs(3000)
  serial <- dorvane_fit(d, sigma = sigma, prior = "normal", chunk_size = 700)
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
        fit <- dorvane_fit(d, sigma = sigma, prior = "normal", chunk_size = 700, cluster = cl)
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
  d <- pairs(3000)
  skip_on_os("windows")
  expect_message(fit <- dorvane_fit(d, sigma = sigma, prior = "normal", chunk_size = 700, cores = 64),
    "64 worker processes asked for, but 2 cores are available.*using 2")
  expect_identical(coef(fit), coef(dorvane_fit(d, sigma = sigma, prior = "normal", chunk_size = 700)))
  # dorvane_cluster() takes a count the same way.
  expect_message(cl <- dorvane_cluster(.Machine$integer.max, "fork"), "cores are available.*using 2")
  on.exit(parallel::stopCluster(cl), add = TRUE)
  expect_length(cl, 2L)
})

test_that("fits on workers leave the user's random stream alone", {
  skip_on_os("windows")
  d <- pairs(3000)
  cl <- two_workers()
  on.exit(parallel::stopCluster(cl))
  for (workers in list(list(cores = 2), list(cluster = cl))) {
    set.seed(42)
    before <- .Random.seed
    fit <- do.call(dorvane_fit, c(list(d, sigma = sigma, chunk_size = 700, prior = "normal"), workers))
    expect_identical(.Random.seed, before, info = names(workers))
  }
})

test_that("refits run as futures give the same results under any plan", {
  skip_if_not_installed("future")
  d <- pairs(1500)
  fit <- dorvane_fit(d, sigma = sigma, prior = "normal")
  set.seed(7)
  before <- .Random.seed
  sequential <- dorvane_signal_test(fit, B = 4, seed = 11)
  expect_identical(.Random.seed, before)
  profiled <- profile(fit, "rho", steps = 1)
  interval <- confint(fit, c("p", "rho"))
  old <- future::plan(future::multisession, workers = 2)
  on.exit(future::plan(old))
  expect_identical(dorvane_signal_test(fit, B = 4, seed = 11)$boot, sequential$boot)
  expect_identical(profile(fit, "rho", steps = 1), profiled)
  expect_identical(confint(fit, c("p", "rho")), interval)
  future::plan(old)
  skip_on_os("windows")
  expect_identical(dorvane_signal_test(fit, B = 4, cores = 2, seed = 11)$boot, sequential$boot)
})

test_that("an interrupt stops the fit's own workers, leaving none behind", {
  skip_on_os("windows") # there cores > 1 starts socket workers, which do not inherit the hook
  skip_if_not(Sys.info()[["sysname"]] == "Linux", "lists child processes with Linux's ps")
  d <- pairs()
  parent <- Sys.getpid()
  # Live R children (an exited one awaiting its parent's wait is gone).
  r_children <- function() {
    rows <- suppressWarnings(system2("ps", c("-o", "pid=,stat=,comm=", "--ppid", parent), stdout = TRUE))
    rows <- trimws(rows[grepl(" R$", rows) & !grepl("^ *[0-9]+ +Z", rows)])
    sub(" .*", "", rows)
  }
  before <- r_children()
  # The package's own workers are forked from here, so they inherit the
  # hook that makes the first of them interrupt this process.
  ns <- asNamespace("dorvane")
  original <- get("chunks_sums", ns)
  unlockBinding("chunks_sums", ns)
  assign("chunks_sums", function(...) {
    if (Sys.getpid() != parent) {
      tools::pskill(parent, tools::SIGINT)
      Sys.sleep(0.5)
    }
    original(...)
  }, envir = ns)
  on.exit(assign("chunks_sums", original, envir = ns))
  expect_error(dorvane_fit(d, sigma = sigma, prior = "normal", chunk_size = 700, cores = 2),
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
