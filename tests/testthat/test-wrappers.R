# The exported low-level functions: one orientation (v11 and s11 belong to
# w1 in every function), matrix or packed covariances, and non-finite data
# refused before they reach the routines.

# V and Sigma with unequal variances, so a swapped pairing shows.
vprior <- c(4, 1.2, 1)
sigma <- c(1, 0.3, 2.5)
par <- c(0.3, 4, 1.2 / 2, 1)

mixture_density <- function(x, p, v, s) {
  (1 - p) * mvtnorm::dmvnorm(x, sigma = packed_to_matrix(s)) +
    p * mvtnorm::dmvnorm(x, sigma = packed_to_matrix(v + s))
}

test_that("every function reads v11 and s11 as the variances of w1", {
  skip_if_not_installed("mvtnorm")
  d <- simulate_pairs(400, 0.3, vprior, sigma, seed = 3)
  x <- cbind(d$w1, d$w2)
  expect_equal(dorvane_negloglik(par, sigma, d$w1, d$w2),
    -sum(log(mixture_density(x, 0.3, vprior, sigma))), tolerance = 1e-12)
  # Swapping the data alone must change the value: the pairing matters here.
  expect_gt(abs(dorvane_negloglik(par, sigma, d$w2, d$w1) -
    dorvane_negloglik(par, sigma, d$w1, d$w2)), 1)

  f1 <- 0.3 * mvtnorm::dmvnorm(x, sigma = packed_to_matrix(vprior + sigma))
  prob <- f1 / mixture_density(x, 0.3, vprior, sigma)
  odds <- dorvane_odds(d$w1, d$w2, vprior, sigma, 0.3)
  expect_equal(odds$prob, prob, tolerance = 1e-12)
  v <- packed_to_matrix(vprior)
  gain <- v %*% solve(v + packed_to_matrix(sigma))
  expect_equal(unname(dorvane_postmean(d$w1, d$w2, vprior, sigma)), t(gain %*% t(x)),
    tolerance = 1e-12)
})

test_that("the wrappers return what the routines compute, bit for bit", {
  d <- simulate_pairs(300, 0.3, vprior, sigma, seed = 4)
  # The raw likelihood routine takes w2 first; the wrapper hides that.
  expect_identical(dorvane_negloglik(par, sigma, d$w1, d$w2),
    c_negloglik(par, sigma, d$w2, d$w1))
  expect_identical(dorvane_odds(d$w1, d$w2, vprior, sigma, 0.3),
    c_calcodds(d$w1, d$w2, vprior, sigma, 0.3))
  w <- runif(300)
  expect_identical(dorvane_postmean(d$w1, d$w2, vprior, sigma, w),
    c_postmean(d$w1, d$w2, vprior, sigma, w))
})

test_that("matrices, packed triples and integers give the same results", {
  s_mat <- packed_to_matrix(sigma)
  v_mat <- packed_to_matrix(vprior)
  w1 <- c(1L, -2L, 3L)
  w2 <- c(0L, 4L, -1L)
  expect_identical(dorvane_negloglik(par, s_mat, w1, w2),
    dorvane_negloglik(par, sigma, as.double(w1), as.double(w2)))
  expect_identical(dorvane_odds(w1, w2, v_mat, s_mat, 0.3),
    dorvane_odds(as.double(w1), as.double(w2), vprior, sigma, 0.3))
  expect_identical(dorvane_postmean(w1, w2, v_mat, s_mat, 1L),
    dorvane_postmean(as.double(w1), as.double(w2), vprior, sigma, 1))
  expect_identical(colnames(dorvane_postmean(w1, w2, vprior, sigma)), c("mean1", "mean2"))
})

test_that("non-finite data and weights are refused, naming the first", {
  ok <- c(1, 2, 3)
  calls <- list(
    function(w1, w2, weight) dorvane_negloglik(par, sigma, w1, w2),
    function(w1, w2, weight) dorvane_odds(w1, w2, vprior, sigma, 0.3),
    function(w1, w2, weight) dorvane_postmean(w1, w2, vprior, sigma, weight)
  )
  cases <- list(
    list(w1 = c(1, Inf, 3), w2 = ok, says = "`w1` must be finite; observation 2 is Inf"),
    list(w1 = ok, w2 = c(1, 2, -Inf), says = "`w2` must be finite; observation 3 is -Inf"),
    list(w1 = c(NaN, 2, 3), w2 = ok, says = "`w1` must be finite; observation 1 is NaN"),
    list(w1 = ok, w2 = c(1, NA, 3), says = "`w2` must be finite; observation 2 is NA")
  )
  for (call in calls) {
    for (case in cases) expect_error(call(case$w1, case$w2, 1), case$says, fixed = TRUE)
  }
  expect_error(dorvane_postmean(ok, ok, vprior, sigma, c(1, NaN, 1)),
    "`weight` must be finite; observation 2 is NaN", fixed = TRUE)
  expect_error(dorvane_postmean(ok, ok, vprior, sigma, Inf), "`weight` must be finite", fixed = TRUE)
})

test_that("no observations give the empty results", {
  expect_identical(1 / dorvane_negloglik(par, sigma, double(0), double(0)), -Inf)
  expect_identical(nrow(dorvane_odds(double(0), double(0), vprior, sigma, 0.3)), 0L)
  expect_identical(dim(dorvane_postmean(double(0), double(0), vprior, sigma)), c(0L, 2L))
})

test_that("a count above the routines' int range is refused", {
  expect_error(dorvane:::check_count(2^31), "`w1`.*2147483647")
  expect_identical(dorvane:::check_count(5), 5L)
})
