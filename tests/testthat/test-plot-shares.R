# The shares picture: the fitted shares of null, one-coordinate and shared
# effects, labelled with the fit's coordinates.

test_that("the shares picture shows the fit's shares, labelled with the coordinates", {
  made <- liver_muscle_fit()
  fit <- made$fit
  got <- NULL
  with_png(got <- plot(fit, type = "shares"))
  expect_identical(got, c(null = 1 - coef(fit)[["p"]], only1 = coef(fit)[[2]], only2 = coef(fit)[[3]],
    shared = coef(fit)[[4]]))
  # The user's names label the bars; the normal prior has null and shared.
  expect_identical(dorvane:::shares_picture(fit)$labels, c("null", "only liver", "only muscle", "shared"))
  normal <- suppressWarnings(dorvane_fit(made$d, sigma = c(1, 0, 1), prior = "normal"))
  expect_named(dorvane:::shares_picture(normal)$shares, c("null", "shared"))
  expect_error(plot(fit, type = "pie"), "`type` must be one of")
  skip_if_not_installed("ggplot2")
  expect_identical(ggplot2::autoplot(fit, type = "shares")$data$share, unname(dorvane:::fit_shares(fit)))
  expect_identical(ggplot2::autoplot(fit, type = "shares")$data$label, dorvane:::shares_picture(fit)$value_labels)
})

test_that("the shares' labels share one number of decimals, enough for the smallest share", {
  cases <- list(
    list(shares = c(0.8634, 0.0796, 0.057, 0), want = c("0.863", "0.080", "0.057", "0.000")),
    list(shares = c(0.61, 0.13, 0.13, 0.13), want = c("0.61", "0.13", "0.13", "0.13")),
    list(shares = c(0.99, 0.0042, 0.0058, 1e-6), want = c("0.9900", "0.0042", "0.0058", "0.0000")),
    list(shares = c(1, 0), want = c("1.00", "0.00"))
  )
  for (case in cases) expect_identical(dorvane:::share_labels(case$shares), case$want, info = toString(case$shares))
})
