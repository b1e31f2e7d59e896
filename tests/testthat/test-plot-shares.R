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
})
