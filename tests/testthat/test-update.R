# update(): the call evaluated again with the values the fit recorded, not
# with whatever its variables name where update() is called.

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
