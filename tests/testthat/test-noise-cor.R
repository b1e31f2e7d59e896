# The noise correlation, estimated jointly with the mixture's weights.

mx <- function(name) get(name, envir = asNamespace("dorvane"))

test_that("the noise correlation is estimated, and the fit is the one at the estimate", {
  d <- three_part_data(10000, 7, r = 0.4)
  fit <- mx("fit_mixture_prior")(d$b1, d$b2, 1, 1, cor = NULL)
  expect_true(fit$cor_estimated)
  expect_lt(abs(fit$cor - 0.4), 0.03)
  # The weights are refitted at the estimate, not left at the pilot
  # value's: the log-likelihood the fit reports is its weights' at fit$cor,
  # and no worse than a fit from scratch at that correlation.
  at_estimate <- mx("mixture_input")(d$b1, d$b2, 1, 1, fit$cor)
  expect_equal(mx("mixture_total_loglik")(at_estimate, fit$components, fit$weights) - at_estimate$log_jacobian,
    fit$loglik, tolerance = 1e-12)
  fresh <- mx("fit_mixture_prior")(d$b1, d$b2, 1, 1, cor = fit$cor)
  expect_gt(fit$loglik, fresh$loglik - log(length(d$b1)) / 2)
})
