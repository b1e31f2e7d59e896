# A family's function over the chunks kept on the workers: discovery
# lists and posterior tables computed there are the serial ones, bit for
# bit. At most two worker processes at a time.

test_that("a discovery list on data kept on the workers is the serial list, bit for bit, from candidates only", {
  skip_on_os("windows")
  x <- mixture_pairs(6)
  d <- worker_pairs(20000)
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
  d <- worker_pairs(20000)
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
