# The chunked evaluators: any workers give the serial sums.

test_that("forked and socket evaluators give the serial sums, moments and jobs", {
  sigma <- c(1, 0.3, 1.5)
  d <- simulate_pairs(2500, 0.3, c(4, 1.2, 1), sigma, seed = 22)
  units <- dorvane:::standard_units(sigma)
  serial <- dorvane:::new_evaluator(d, units$scale, units$sigma, 1L, chunk_size = 300L)
  expect_equal(serial$moments, c(mean((d$w1 / units$scale[1])^2),
    mean(d$w1 * d$w2) / prod(units$scale), mean((d$w2 / units$scale[2])^2)), tolerance = 1e-14)
  # One kind at a time, so at most two worker processes run.
  kinds <- c("socket", if (.Platform$OS.type == "unix") "forked")
  # Under valgrind this process rounds long double as double, unlike the
  # socket workers, which run natively.
  if (nzchar(Sys.getenv("DORVANE_UNDER_VALGRIND"))) kinds <- setdiff(kinds, "socket")
  for (name in kinds) {
    socket <- if (name == "socket") parallel::makePSOCKcluster(2)
    ev <- dorvane:::new_evaluator(d, units$scale, units$sigma, if (name == "socket") socket else 2L, 300L)
    expect_identical(ev$moments, serial$moments, info = name)
    for (par in list(c(0.3, 4, 0.6, 1), c(0.02, 12, -0.95, 0.2))) {
      expect_identical(ev$evaluate(par), serial$evaluate(par), info = name)
    }
    # Jobs come back in the order given, however the workers share them.
    expect_identical(ev$map(1:5, function(k, by) k * by, by = 2), as.list((1:5) * 2), info = name)
    ev$close()
    ev$close() # closing twice is harmless (the fit closes on exit too)
    if (name == "socket") {
      # A given cluster is left running, and its workers forget the chunks.
      expect_identical(unlist(parallel::clusterCall(socket, function() length(ls(dorvane:::worker_state)))), c(0L, 0L))
      parallel::stopCluster(socket)
    }
  }
})
