# The maximum-likelihood fit: recovery of a known prior, its orientation,
# the forms the data may take, and agreement across chunkings and cores.

truth <- c(p = 0.2, v11 = 4, rho = 0.6, v22 = 1)
true_v <- c(4, 0.6 * sqrt(4 * 1), 1)
sigma <- c(1, 0.3, 1.5)

test_that("the fit recovers a known prior within its standard errors", {
  for (n in c(2000, 100000)) {
    d <- simulate_pairs(n, truth[["p"]], true_v, sigma, seed = n)
    fit <- dorvane_fit(d$w1, d$w2, sigma = sigma)
    info <- paste("n =", n)
    expect_identical(fit$convergence, 0L, info = info)
    s <- summary(fit)$coefficients
    expect_true(all(is.finite(s[, 2])), info = info)
    expect_true(all(abs(s[, 1] - truth) < 4 * s[, 2]), info = info)
    # The maximum is at least as high as the truth, up to rounding.
    at_truth <- -dorvane_negloglik(truth, sigma, d$w1, d$w2)
    expect_gte(fit$loglik, at_truth - 1e-8 * abs(at_truth))
    expect_equal(fit$loglik, -dorvane_negloglik(coef(fit), sigma, d$w1, d$w2),
      tolerance = 1e-12)
  }
})

test_that("v11 is the prior variance of w1: swapping the data swaps the estimates", {
  d <- simulate_pairs(5000, 0.3, true_v, sigma, seed = 9)
  fit <- dorvane_fit(d$w1, d$w2, sigma = sigma)
  swapped <- dorvane_fit(d$w2, d$w1, sigma = rev(sigma))
  expect_gt(coef(fit)[["v11"]], 2 * coef(fit)[["v22"]])
  expect_equal(unname(coef(swapped)), unname(coef(fit)[c(1, 4, 3, 2)]), tolerance = 1e-5)
  expect_equal(fit$vprior, packed_to_matrix(dorvane:::par_to_vprior(coef(fit))),
    ignore_attr = TRUE)
})

test_that("vectors, matrices, data frames and a Sigma matrix give one fit", {
  d <- simulate_pairs(1500, 0.3, true_v, sigma, seed = 10)
  ref <- dorvane_fit(d$w1, d$w2, sigma = sigma)
  forms <- list(
    matrix = dorvane_fit(cbind(d$w1, d$w2), sigma = sigma),
    named_frame = dorvane_fit(data.frame(w2 = d$w2, w1 = d$w1), sigma = sigma),
    list = dorvane_fit(d, sigma = packed_to_matrix(sigma))
  )
  for (name in names(forms)) {
    expect_identical(coef(forms[[name]]), coef(ref), info = name)
  }
})

test_that("the fit object carries its estimates and methods", {
  d <- simulate_pairs(1000, 0.3, true_v, sigma, seed = 12)
  fit <- dorvane_fit(d$w1, d$w2, sigma = sigma)
  expect_named(coef(fit), c("p", "v11", "rho", "v22"))
  expect_identical(fit$n, 1000L)
  expect_identical(nobs(fit), 1000L)
  ll <- logLik(fit)
  expect_identical(attr(ll, "df"), 4L)
  expect_equal(AIC(fit), -2 * fit$loglik + 8)
  expect_equal(BIC(fit), -2 * fit$loglik + 4 * log(1000))
  expect_identical(fit$sigma, packed_to_matrix(sigma), ignore_attr = TRUE)
  expect_true(isSymmetric(fit$vprior))
  expect_identical(nrow(fit$starts), 4L)
  # The reported fit is the best start.
  expect_equal(fit$loglik, max(fit$starts$loglik))
  expect_output(print(fit), "dorvane fit to 1000 pairs")
  expect_output(print(summary(fit)), "Std. Error")
})

test_that("non-finite data are refused, naming the first bad observation", {
  d <- simulate_pairs(50, 0.3, true_v, sigma, seed = 13)
  d$w2[c(7, 20)] <- c(NaN, Inf)
  expect_error(dorvane_fit(d$w1, d$w2, sigma = sigma), "`w2`.*observation 7")
  skip_on_os("windows")
  # With workers the data are checked through the sums they build.
  expect_error(dorvane_fit(d$w1, d$w2, sigma = sigma, cores = 2, chunk_size = 10),
    "`w2`.*observation 7")
})

test_that("chunk sizes and cores change nothing but rounding", {
  d <- simulate_pairs(6000, 0.25, true_v, sigma, seed = 14)
  serial <- dorvane_fit(d$w1, d$w2, sigma = sigma, chunk_size = 700)
  whole <- dorvane_fit(d$w1, d$w2, sigma = sigma, chunk_size = 1e6)
  expect_equal(whole$loglik, serial$loglik, tolerance = 1e-9)
  expect_equal(coef(whole), coef(serial), tolerance = 1e-5)
  skip_on_os("windows") # no fork: the evaluation is serial there anyway
  forked <- dorvane_fit(d$w1, d$w2, sigma = sigma, chunk_size = 700, cores = 2)
  # Same chunks, summed in the same order: the same bits.
  expect_identical(forked$loglik, serial$loglik)
  expect_identical(coef(forked), coef(serial))
})

test_that("on large data the starts are compared on a subsample", {
  d <- simulate_pairs(60000, 0.2, true_v, sigma, seed = 15)
  fit <- dorvane_fit(d$w1, d$w2, sigma = sigma, cores = 2)
  expect_identical(fit$convergence, 0L)
  # The full-data fit improves on every start's subsample optimum scaled up.
  expect_true(all(abs(coef(fit) - truth) < c(0.02, 0.4, 0.06, 0.15)))
  # The starts ran side by side on the workers, which built their own
  # chunks: still the serial fit, bit for bit.
  serial <- dorvane_fit(d$w1, d$w2, sigma = sigma, cores = 1)
  expect_identical(fit$starts, serial$starts)
  expect_identical(coef(fit), coef(serial))
  expect_identical(fit$loglik, serial$loglik)
})
