# The noise correlation, estimated jointly with the mixture's weights.

mx <- function(name) get(name, envir = asNamespace("dorvane"))

test_that("the noise correlation is estimated, and the fit is the one at the estimate", {
  d <- three_part_data(10000, 7, r = 0.4)
  fit <- fit_mixture_prior(d$b1, d$b2, 1, 1, cor = NULL)
  expect_true(fit$cor_estimated)
  expect_lt(abs(fit$cor - 0.4), 0.03)
  # The weights are refitted at the estimate, not left at the pilot
  # value's: the log-likelihood the fit reports is its weights' at fit$cor,
  # and no worse than a fit from scratch at that correlation.
  at_estimate <- mixture_input(d$b1, d$b2, 1, 1, fit$cor)
  expect_equal(mx("mixture_total_loglik")(at_estimate, fit$components, fit$weights, 16000L) - at_estimate$log_jacobian,
    fit$loglik, tolerance = 1e-12)
  fresh <- fit_mixture_prior(d$b1, d$b2, 1, 1, cor = fit$cor)
  expect_gt(fit$loglik, fresh$loglik - log(length(d$b1)) / 2)
})

test_that("on pure noise the estimate's fit warns only that there is no signal", {
  # Every profile then holds the null alone, a problem with nothing to
  # solve: the solver used to warn on each, and the fit reported that its
  # weights had not converged.
  set.seed(5)
  n <- 2000
  se <- log_uniform_ses(n)
  se1 <- se$se1
  se2 <- se$se2
  e1 <- stats::rnorm(n)
  e2 <- 0.3 * e1 + sqrt(0.91) * stats::rnorm(n)
  warnings <- character(0)
  fit <- withCallingHandlers(dorvane_fit(e1 * se1, e2 * se2, se1 = se1, se2 = se2), warning = function(w) {
    warnings <<- c(warnings, conditionMessage(w))
    invokeRestart("muffleWarning")
  })
  expect_length(warnings, 1L)
  expect_match(warnings, "no evidence of signal", fixed = TRUE)
  expect_identical(fit$convergence, 0L)
  expect_lt(abs(fit$cor - 0.3), 0.05)
})

test_that("pairs whose small z-scores are all exactly zero give a start, not NaN", {
  # Half the pairs at exactly (0, 0), the others far out: no spread among
  # the small ones to take a correlation from (the solver was handed NaN).
  set.seed(3)
  n <- 200
  b <- rep(c(0, 5), length.out = n)
  se <- exp(stats::runif(n, -3, 3))
  for (scale in c("own", "z")) {
    fit <- suppressWarnings(dorvane_fit(b, b, se1 = se, se2 = rep(1, n), effect_scale = scale))
    expect_true(fit$cor_estimated, info = scale)
    expect_true(is.finite(fit$cor) && abs(fit$cor) < 1, info = scale)
  }
})

test_that("gross outliers do not pull the noise correlation", {
  # 20,000 pairs, 20 % with shared effects (variances 4, correlation
  # 0.25), noise correlation 0, and five pairs at 200-1000 in both
  # coordinates: estimated with the outliers among the pairs profiled,
  # the correlation came out -0.62 and the share of signal 0.58.
  x <- readRDS(test_path("fixtures", "gross-outliers.rds"))
  se <- rep(1, nrow(x))
  fit <- suppressWarnings(dorvane_fit(x$b1, x$b2, se1 = se, se2 = se))
  expect_lt(abs(fit$cor), 0.05)
  expect_lt(abs(coef(fit)[["p"]] - 0.2), 0.03)
})
