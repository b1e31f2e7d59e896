# update(): the call evaluated again with the values the fit recorded, not
# with whatever its variables name where update() is called, on the data
# its fit keeps on a cluster.

test_that("a fit read back elsewhere refits on its own data and settings", {
  # Made where its variables live, then read back where they do not:
  # `sigma` would find stats::sigma there and `pairs` nothing.
  made <- local({
    pairs <- dorvane_simulate(400, 0.3, c(4, 1.2, 1), c(1, 0.3, 1.5), seed = 41)[c("w1", "w2")]
    sigma <- c(1, 0.3, 1.5)
    x <- pairs$w1
    x[5] <- NA
    y <- pairs$w2
    list(
      table = dorvane_fit(pairs, sigma = sigma, nullweight = 3, prior = "normal"),
      vectors = dorvane_fit(x, y, sigma = sigma, prior = "normal", na.action = na.exclude),
      list = dorvane_fit(as.list(pairs), sigma = sigma, prior = "normal"),
      mixture = dorvane_fit(pairs, sigma = sigma)
    )
  })
  path <- tempfile(fileext = ".rds")
  on.exit(unlink(path))
  saveRDS(made, path)
  fits <- readRDS(path)
  for (kind in names(fits)) {
    fit <- fits[[kind]]
    again <- update(fit)
    expect_equal(coef(again), coef(fit), tolerance = 1e-12, info = kind)
    expect_identical(again$na.action, fit$na.action, info = kind)
    expect_identical(again$call, fit$call, info = kind)
  }
  changed <- update(fits$table, nullweight = 1)
  expect_identical(changed$nullweight, 1)
  expect_equal(coef(changed), coef(dorvane_fit(fits$table$data, sigma = c(1, 0.3, 1.5), nullweight = 1,
    prior = "normal")), tolerance = 1e-12)
  # A change that uses a variable of the call's name takes the caller's.
  sigma <- c(1.2, 0.3, 1.5)
  expect_equal(unname(dorvane:::packed(update(fits$table, sigma = sigma)$sigma)), sigma)
  expect_identical(update(fits$table, nullweight = 2, evaluate = FALSE)$nullweight, 2)
})

test_that("update() hands the new fit the data its fit keeps on a cluster as an argument, and nothing is sent again", {
  d <- worker_pairs()
  serial <- dorvane_fit(d, sigma = worker_sigma, prior = "normal", chunk_size = 700)
  cl <- two_workers()
  on.exit(parallel::stopCluster(cl))
  fit <- dorvane_fit(d, sigma = worker_sigma, prior = "normal", chunk_size = 700, cluster = cl)
  # What each fit is offered, and what the package's state of the wire
  # holds at that moment.
  ns <- asNamespace("dorvane")
  offers <- list()
  original <- ns$offered_resident
  unlockBinding("offered_resident", ns)
  assign("offered_resident", function(offer, ...) {
    offers[[length(offers) + 1L]] <<- list(offer = offer, state = sort(ls(ns$wire_state)))
    original(offer, ...)
  }, envir = ns)
  on.exit(assign("offered_resident", original, envir = ns), add = TRUE, after = FALSE)
  state <- sort(ls(ns$wire_state))
  before <- ns$wire_state$shipped
  held <- update(fit, fixed = c(rho = 0))
  expect_identical(ns$wire_state$shipped, before)
  expect_identical(coef(held), coef(update(serial, fixed = c(rho = 0))))
  expect_identical(held$call, update(fit, fixed = c(rho = 0), evaluate = FALSE))
  expect_identical(offers[[1]]$offer$handle, fit$resident)
  expect_identical(offers[[1]]$state, state)
  # A fit with nothing on a cluster is offered nothing; asked to run here,
  # the refit does, and gives the same fit.
  expect_null(offers[[2]]$offer)
  here <- update(fit, fixed = c(rho = 0), cluster = NULL)
  expect_null(here$resident)
  expect_identical(coef(here), coef(held))
})
