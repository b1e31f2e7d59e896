# print() and summary() as an lm user reads them: the call, digits, the
# units V is in, and the coordinates under the user's names.

sigma <- c(1, 0.3, 1.5)

test_that("print() and summary() show the call, take digits and say V's units", {
  d <- read.csv(system.file("extdata", "pairs.csv", package = "dorvane"))
  fit <- dorvane_fit(d, sigma = sigma, prior = "normal")
  shown <- capture.output(print(fit))
  expect_identical(shown[1:2], c("Call:", "dorvane_fit(w1 = d, sigma = sigma, prior = \"normal\")"))
  expect_true("V in the units of w1 and w2" %in% shown)
  cf <- coef(fit)
  for (digits in c(2L, 6L)) {
    out <- capture.output(print(fit, digits = digits))
    expect_true(any(grepl(format(cf[["rho"]], digits = digits), out, fixed = TRUE)), info = paste(digits))
    sm <- capture.output(print(summary(fit), digits = digits))
    expect_true(any(grepl(format(signif(cf[["v11"]], digits)), sm, fixed = TRUE)), info = paste(digits))
  }
  expect_false(identical(capture.output(print(fit, digits = 2)), capture.output(print(fit, digits = 6))))
  expect_match(capture.output(summary(fit))[1:2], "Call:|dorvane_fit\\(w1 = d", all = TRUE)
  expect_error(print(fit, digits = 0), "`digits`")
  # The mixture prior prints through the same frame, to the digits asked.
  mix <- dorvane_fit(d, sigma = sigma, prior = "mixture")
  expect_false(identical(capture.output(print(mix, digits = 2)), capture.output(print(mix, digits = 6))))
  expect_output(print(summary(mix), digits = 3), "Call:")
  expect_no_match(capture.output(print(mix)), "^V ") # no V to give units of
  # Estimates with standard errors: V is on the z scale.
  se <- seq(0.5, 2, length.out = nrow(d))
  zfit <- dorvane_fit(d$w1 * se, d$w2 * se, se1 = se, se2 = se, prior = "normal")
  expect_output(print(zfit), "V on the z scale \\(b / se\\) of b1 and b2")
  expect_output(print(summary(zfit)), "V and Sigma on the z scale \\(b / se\\)")
})

test_that("the coordinates go by the fit's names for them, in print, summary and the plot's axes", {
  d <- read.csv(system.file("extdata", "pairs.csv", package = "dorvane"))
  fit <- dorvane_fit(d, sigma = sigma, prior = "normal")
  fit$coordinates <- c("beta_gtex", "beta_eqtl")
  expect_output(print(fit), "V in the units of beta_gtex and beta_eqtl")
  sm <- summary(fit)
  expect_identical(dimnames(sm$vprior), list(fit$coordinates, fit$coordinates))
  expect_identical(dimnames(sm$sigma), list(fit$coordinates, fit$coordinates))
  file <- tempfile(fileext = ".png")
  grDevices::png(file)
  on.exit(grDevices::dev.off())
  grDevices::dev.control("enable")
  plot(fit, max_points = 100)
  titles <- Filter(function(e) identical(e[[2]][[1]]$name, "C_title"), recordPlot()[[1]])[[1]][[2]]
  expect_identical(c(titles[[4]], titles[[5]]), fit$coordinates)
  se <- seq(0.5, 2, length.out = nrow(d))
  zfit <- dorvane_fit(d$w1 * se, d$w2 * se, se1 = se, se2 = se, prior = "normal")
  expect_identical(dorvane:::axis_labels(zfit), c("z1 = b1 / se1", "z2 = b2 / se2"))
  zfit$coordinates <- c("beta_gtex", "beta_eqtl")
  expect_identical(dorvane:::axis_labels(zfit), c("z1 = beta_gtex / se1", "z2 = beta_eqtl / se2"))
  # A malformed field falls back to the arguments' names.
  fit$coordinates <- c("a", NA)
  expect_identical(dorvane:::fit_coordinates(fit), c("w1", "w2"))
})

test_that("coef() refuses probabilities and shares outside [0, 1], naming the field", {
  d <- dorvane_simulate(200, 0.3, c(4, 1.2, 1), c(1, 0.3, 1.5), seed = 2)[c("w1", "w2")]
  for (prior in c("normal", "mixture")) {
    fit <- suppressWarnings(dorvane_fit(d, sigma = c(1, 0.3, 1.5), prior = prior))
    expect_identical(coef(fit), fit$coefficients)
    fit$coefficients[[1]] <- -0.14
    expect_error(coef(fit), "`object$coefficients` must hold probabilities in [0, 1]", fixed = TRUE, info = prior)
  }
})
