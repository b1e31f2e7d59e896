# The fit: recovery of a known prior, the optimum itself, its orientation,
# the forms the data may take, fixed parameters, agreement across
# chunkings, processes and clusters, and no signal claimed in noise.

truth <- c(p = 0.2, v11 = 4, rho = 0.6, v22 = 1)
true_v <- c(4, 0.6 * sqrt(4 * 1), 1)
sigma <- c(1, 0.3, 1.5)

test_that("the fit recovers a known prior within its standard errors", {
  for (n in c(2000, 100000)) {
    d <- simulate_pairs(n, truth[["p"]], true_v, sigma, seed = n)
    fit <- dorvane_fit(d$w1, d$w2, sigma = sigma, prior = "normal")
    info <- paste("n =", n)
    expect_identical(fit$convergence, 0L, info = info)
    expect_length(fit$diagnostics, 0)
    s <- summary(fit)$coefficients
    expect_true(all(is.finite(s[, 2])), info = info)
    expect_true(all(abs(s[, 1] - truth) < 4 * s[, 2]), info = info)
    expect_equal(fit$loglik, -dorvane_negloglik(coef(fit), sigma, d$w1, d$w2), tolerance = 1e-12)
  }
})

test_that("the maximum is at least as high as L-BFGS-B run to its tightest tolerance", {
  d <- simulate_pairs(3000, 0.3, true_v, sigma, seed = 5)
  fit <- dorvane_fit(d, sigma = sigma, nullweight = 1, prior = "normal")
  negloglik <- function(theta) dorvane_negloglik(dorvane:::theta_to_par(theta), sigma, d$w1, d$w2)
  lbfgsb <- optim(dorvane:::par_to_theta(c(0.5, 2, 0, 1)), negloglik, method = "L-BFGS-B",
    control = list(factr = 1, maxit = 1000))
  expect_gte(fit$loglik, -lbfgsb$value - 1e-8 * abs(lbfgsb$value))
  # Newton converges in a handful of full-data passes per start.
  expect_lte(fit$counts[["iterations"]], 15)
})

test_that("v11 is the prior variance of w1: swapping the data swaps the estimates", {
  d <- simulate_pairs(5000, 0.3, true_v, sigma, seed = 9)
  fit <- dorvane_fit(d$w1, d$w2, sigma = sigma, prior = "normal")
  swapped <- dorvane_fit(d$w2, d$w1, sigma = rev(sigma), prior = "normal")
  expect_gt(coef(fit)[["v11"]], 2 * coef(fit)[["v22"]])
  expect_equal(unname(coef(swapped)), unname(coef(fit)[c(1, 4, 3, 2)]), tolerance = 1e-7)
  expect_equal(fit$vprior, packed_to_matrix(dorvane:::par_to_vprior(coef(fit))),
    ignore_attr = TRUE, tolerance = 1e-14)
})

test_that("vectors, matrices, data frames and a Sigma matrix give one fit", {
  d <- simulate_pairs(1500, 0.3, true_v, sigma, seed = 10)
  ref <- dorvane_fit(d$w1, d$w2, sigma = sigma, prior = "normal")
  forms <- list(
    matrix = dorvane_fit(cbind(d$w1, d$w2), sigma = sigma, prior = "normal"),
    named_frame = dorvane_fit(data.frame(w2 = d$w2, w1 = d$w1), sigma = sigma, prior = "normal"),
    list = dorvane_fit(d, sigma = packed_to_matrix(sigma), prior = "normal")
  )
  for (name in names(forms)) {
    expect_identical(coef(forms[[name]]), coef(ref), info = name)
  }
})

test_that("the fit object carries its estimates and methods", {
  d <- simulate_pairs(1000, 0.3, true_v, sigma, seed = 12)
  fit <- dorvane_fit(d$w1, d$w2, sigma = sigma, prior = "normal")
  expect_named(coef(fit), c("p", "v11", "rho", "v22"))
  expect_identical(fit$n, 1000L)
  expect_identical(nobs(fit), 1000L)
  expect_identical(attr(logLik(fit), "df"), 4L)
  expect_equal(AIC(fit), -2 * fit$loglik + 8)
  expect_equal(BIC(fit), -2 * fit$loglik + 4 * log(1000))
  expect_identical(deviance(fit), -2 * fit$loglik)
  expect_identical(fit$sigma, packed_to_matrix(sigma), ignore_attr = TRUE)
  expect_true(isSymmetric(fit$vprior))
  expect_identical(nrow(fit$starts), 4L)
  expect_equal(fit$starts$compared_on, rep(1000, 4))
  # The reported fit is the best start, and the penalty lowers the
  # objective below the log-likelihood by (nullweight - 1) log(1 - p).
  expect_equal(fit$loglik, max(fit$starts$loglik), tolerance = 1e-10)
  expect_equal(fit$penalized_loglik, fit$loglik + 9 * log1p(-coef(fit)[["p"]]), tolerance = 1e-12)
  expect_identical(dim(vcov(fit)), c(4L, 4L))
  expect_equal(sqrt(diag(vcov(fit))), summary(fit)$coefficients[, 2], tolerance = 1e-12)
  expect_identical(dim(fitted(fit)), c(1000L, 2L))
  expect_equal(residuals(fit) + fitted(fit), cbind(w1 = d$w1, w2 = d$w2), ignore_attr = TRUE)
  expect_output(print(fit), "dorvane fit to 1000 pairs \\(null weight 10\\)")
  expect_output(print(summary(fit)), "Std. Error")
})

test_that("parameters can be held fixed, in the data's units", {
  d <- simulate_pairs(2000, 0.3, true_v, sigma, seed = 16)
  fit <- dorvane_fit(d, sigma = sigma, fixed = c(rho = 0, v22 = 2.5), prior = "normal")
  expect_identical(coef(fit)[c("rho", "v22")], c(rho = 0, v22 = 2.5))
  expect_identical(attr(logLik(fit), "df"), 2L)
  expect_identical(rownames(vcov(fit)), c("p", "v11"))
  expect_true(all(is.na(summary(fit)$coefficients[c("rho", "v22"), 2])))
  expect_output(print(summary(fit)), "\\(fixed\\)")
  # Its likelihood is the routine's at those values, and no fixed value
  # beats the free fit.
  expect_equal(fit$loglik, -dorvane_negloglik(coef(fit), sigma, d$w1, d$w2), tolerance = 1e-12)
  expect_lt(fit$loglik, dorvane_fit(d, sigma = sigma, prior = "normal")$loglik)
  for (bad in list(c(p = 0), c(rho = 1), c(v11 = -1), c(q = 1), c(1), c(rho = 0, rho = 0.1))) {
    expect_error(dorvane_fit(d, sigma = sigma, fixed = bad, prior = "normal"), "`fixed`")
  }
  expect_error(dorvane_fit(d, sigma = sigma, fixed = c(p = 0), prior = "normal"), "dorvane_signal_test")
})

test_that("infinite data are refused, naming the first bad observation", {
  d <- simulate_pairs(50, 0.3, true_v, sigma, seed = 13)
  d$w2[20] <- Inf
  expect_error(dorvane_fit(d$w1, d$w2, sigma = sigma, prior = "normal"), "`w2`.*observation 20")
  # A missing value before it is left out, but the count stays the input's.
  d$w2[7] <- NaN
  expect_error(dorvane_fit(d$w1, d$w2, sigma = sigma, prior = "normal"), "`w2`.*observation 20 is Inf")
  skip_on_os("windows")
  # With workers the data are checked through the sums they build.
  d$w2[7] <- 0
  expect_error(dorvane_fit(d$w1, d$w2, sigma = sigma, cores = 2, chunk_size = 10, prior = "normal"),
    "`w2`.*observation 20")
})

test_that("chunk sizes, processes and clusters change nothing but rounding", {
  d <- simulate_pairs(6000, 0.25, true_v, sigma, seed = 14)
  serial <- dorvane_fit(d$w1, d$w2, sigma = sigma, chunk_size = 700, prior = "normal")
  whole <- dorvane_fit(d$w1, d$w2, sigma = sigma, chunk_size = 1e6, prior = "normal")
  expect_equal(whole$loglik, serial$loglik, tolerance = 1e-12)
  expect_equal(coef(whole), coef(serial), tolerance = 1e-8)
  # Same chunks, summed in the same order: the same bits.
  # One cluster at a time: at most two worker processes.
  socket <- parallel::makePSOCKcluster(2)
  on_cluster <- tryCatch(dorvane_fit(d$w1, d$w2, sigma = sigma, chunk_size = 700, cluster = socket, prior = "normal"),
    finally = parallel::stopCluster(socket))
  expect_identical(on_cluster$loglik, serial$loglik)
  expect_identical(coef(on_cluster), coef(serial))
  expect_identical(on_cluster$vcov, serial$vcov)
  skip_on_os("windows") # there cores > 1 starts socket workers, as above
  # A fork cluster the user made has not inherited the data: it is sent.
  forks <- parallel::makeForkCluster(2)
  on_forks <- tryCatch(dorvane_fit(d$w1, d$w2, sigma = sigma, chunk_size = 700, cluster = forks, prior = "normal"),
    finally = parallel::stopCluster(forks))
  expect_identical(coef(on_forks), coef(serial))
  forked <- dorvane_fit(d$w1, d$w2, sigma = sigma, chunk_size = 700, cores = 2, prior = "normal")
  expect_identical(forked$loglik, serial$loglik)
  expect_identical(coef(forked), coef(serial))
})

test_that("on large data the starts are compared on a subsample", {
  d <- simulate_pairs(60000, 0.2, true_v, sigma, seed = 15)
  fit <- dorvane_fit(d$w1, d$w2, sigma = sigma, cores = 2, prior = "normal")
  expect_identical(fit$convergence, 0L)
  expect_true(all(abs(coef(fit) - truth) < c(0.02, 0.4, 0.06, 0.15)))
  expect_equal(fit$starts$compared_on, rep(10000, 4))
  # The starts ran side by side on the workers, which built their own
  # chunks: still the serial fit, bit for bit.
  serial <- dorvane_fit(d$w1, d$w2, sigma = sigma, cores = 1, prior = "normal")
  expect_identical(fit$starts, serial$starts)
  expect_identical(coef(fit), coef(serial))
  expect_identical(fit$loglik, serial$loglik)
})

test_that("settings that drive the work are checked", {
  d <- simulate_pairs(200, 0.3, true_v, sigma, seed = 17)
  expect_error(dorvane_fit(d, sigma = sigma, nullweight = 0.5, prior = "normal"), "`nullweight`")
  expect_error(dorvane_fit(d, sigma = sigma, control = list(factr = 1), prior = "normal"), "`control`.*factr")
  expect_error(dorvane_fit(d, sigma = sigma, control = list(maxit = -1), prior = "normal"), "`control\\$maxit`")
  expect_error(dorvane_fit(d, sigma = sigma, cluster = "x", prior = "normal"), "`cluster`")
  fit <- dorvane_fit(d, sigma = sigma, prior = "normal")
  fit$chunk_size <- -3
  expect_error(confint(fit), "`object\\$chunk_size`")
  # Each the package's own message, naming the argument.
  cases <- list(
    list(quote(dorvane_fit(d, sigma = sigma, prior = "")), "`prior` must be one of \"mixture\", \"normal\""),
    list(quote(dorvane_fit(d, sigma = sigma, prior = NA_character_)), "`prior` must be one of"),
    list(quote(dorvane_fit(d, sigma = sigma, keep_data = NA, prior = "normal")), "`keep_data` must be TRUE or FALSE, not NA"),
    list(quote(dorvane_fit(d, sigma = sigma, keep_data = c(TRUE, FALSE), prior = "normal")),
      "`keep_data` must be TRUE or FALSE, not logical of length 2"),
    list(quote(dorvane_fit(d, sigma = sigma, keep_data = "yes", prior = "normal")), "`keep_data` must be TRUE or FALSE")
  )
  for (case in cases) expect_error(eval(case[[1]]), case[[2]], fixed = TRUE, info = deparse(case[[1]]))
})

# Pairs called signal at a Bayesian FDR of 5 %: those whose q-value (the
# mean lfdr of every pair at least as strong) is at most 0.05.
discoveries_at <- function(fit, level = 0.05) {
  lfdr <- sort(predict(fit)$lfdr)
  sum(cumsum(lfdr) / seq_along(lfdr) <= level)
}

noise_pairs <- function(n, seed) {
  set.seed(seed)
  w <- matrix(rnorm(2 * n), ncol = 2) %*% chol(packed_to_matrix(sigma))
  list(w1 = w[, 1], w2 = w[, 2])
}

test_that("pure noise is not called signal", {
  # Seeds on which the plain maximum likelihood ends at p near 1 with a
  # tiny V, calling every pair signal.
  for (seed in c(1, 5, 7)) {
    d <- noise_pairs(1e4, seed)
    plain <- suppressWarnings(dorvane_fit(d, sigma = sigma, nullweight = 1, prior = "normal"))
    expect_gt(discoveries_at(plain), 1000)
    fit <- suppressWarnings(dorvane_fit(d, sigma = sigma, prior = "normal"))
    expect_identical(discoveries_at(fit), 0L, info = paste("seed", seed))
    expect_lt(coef(fit)[["p"]], 0.1)
  }
})

test_that("with signal the penalty leaves the discoveries of the true prior", {
  d <- dorvane_simulate(1e4, 0.1, true_v, sigma, seed = 3)
  fit <- dorvane_fit(d, sigma = sigma, prior = "normal")
  truth <- c(0.1, 4, 0.6, 1)
  table <- dorvane:::posterior_table(d, known_prior(truth, true_v, sigma), 16000L)
  lfdr <- sort(table$lfdr)
  ideal <- sum(cumsum(lfdr) / seq_along(lfdr) <= 0.05)
  expect_lt(abs(discoveries_at(fit) / ideal - 1), 0.1)
  expect_true(all(abs(coef(fit) - truth) < 4 * summary(fit)$coefficients[, 2]))
})
