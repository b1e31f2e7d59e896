# Independent refits as futures: the same results under any plan.

test_that("refits run as futures give the same results under any plan", {
  skip_if_not_installed("future")
  d <- worker_pairs(1500)
  fit <- dorvane_fit(d, sigma = worker_sigma, prior = "normal")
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
