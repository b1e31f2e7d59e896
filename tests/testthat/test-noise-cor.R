# The noise correlation, estimated jointly with the mixture's weights.

mx <- function(name) get(name, envir = asNamespace("dorvane"))

test_that("the noise correlation is estimated when it is not given", {
  d <- three_part_data(10000, 7, r = 0.4)
  fit <- mx("fit_mixture_prior")(d$b1, d$b2, 1, 1, cor = NULL)
  expect_true(fit$cor_estimated)
  expect_lt(abs(fit$cor - 0.4), 0.03)
})
