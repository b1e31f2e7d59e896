# Bad arguments to every exported function: each is an R error whose
# message names the argument, and none reaches the compiled routines.

ok_par <- c(0.2, 4, 0.6, 1)
ok_sigma <- c(1, 0.3, 1.5)
ok_v <- c(4, 1.2, 1)
w1 <- c(0.5, -1, 2)
w2 <- c(1, 0, -2)

# Each case: a call and the argument its error must name. The calls are
# evaluated inside the test, where `fit` is a fit of 500 pairs.
cases <- list(
  # dorvane_negloglik
  list(quote(dorvane_negloglik(ok_par[1:3], ok_sigma, w1, w2)), "par"),
  list(quote(dorvane_negloglik(NULL, ok_sigma, w1, w2)), "par"),
  list(quote(dorvane_negloglik(c("a", "b", "c", "d"), ok_sigma, w1, w2)), "par"),
  list(quote(dorvane_negloglik(c(NA, 4, 0.6, 1), ok_sigma, w1, w2)), "par"),
  list(quote(dorvane_negloglik(c(1.5, 4, 0.6, 1), ok_sigma, w1, w2)), "par"),
  list(quote(dorvane_negloglik(c(-0.1, 4, 0.6, 1), ok_sigma, w1, w2)), "par"),
  list(quote(dorvane_negloglik(c(0.2, -4, 0.6, 1), ok_sigma, w1, w2)), "par"),
  list(quote(dorvane_negloglik(c(0.2, 4, 1, 1), ok_sigma, w1, w2)), "par"),
  list(quote(dorvane_negloglik(ok_par, c(1, 2, 1), w1, w2)), "sigma"),
  list(quote(dorvane_negloglik(ok_par, c(1, 0.3), w1, w2)), "sigma"),
  list(quote(dorvane_negloglik(ok_par, matrix(c(1, 0.3, 0.2, 1), 2), w1, w2)), "sigma"),
  list(quote(dorvane_negloglik(ok_par, diag(3), w1, w2)), "sigma"),
  list(quote(dorvane_negloglik(ok_par, c(1, NA, 1), w1, w2)), "sigma"),
  list(quote(dorvane_negloglik(ok_par, NULL, w1, w2)), "sigma"),
  list(quote(dorvane_negloglik(ok_par, ok_sigma, w1, w2[-1])), "w2"),
  list(quote(dorvane_negloglik(ok_par, ok_sigma, NULL, w2)), "w1"),
  list(quote(dorvane_negloglik(ok_par, ok_sigma, as.character(w1), w2)), "w1"),
  list(quote(dorvane_negloglik(ok_par, ok_sigma, w1, c(TRUE, FALSE, TRUE))), "w2"),
  list(quote(dorvane_negloglik(ok_par, ok_sigma, factor(w1), w2)), "w1"),
  list(quote(dorvane_negloglik(ok_par, ok_sigma, as.list(w1), w2)), "w1"),
  list(quote(dorvane_negloglik(ok_par, ok_sigma, w1)), "w2"),
  list(quote(dorvane_negloglik(w1 = w1, w2 = w2)), "par"),
  # dorvane_odds
  list(quote(dorvane_odds(w1, w2[1:2], ok_v, ok_sigma, 0.2)), "w2"),
  list(quote(dorvane_odds(w1, NULL, ok_v, ok_sigma, 0.2)), "w2"),
  list(quote(dorvane_odds(w1 + 0i, w2, ok_v, ok_sigma, 0.2)), "w1"),
  list(quote(dorvane_odds(w1, w2, c(-1, 0, 1), ok_sigma, 0.2)), "vprior"),
  list(quote(dorvane_odds(w1, w2, c(1, 2, 1), ok_sigma, 0.2)), "vprior"),
  list(quote(dorvane_odds(w1, w2, ok_v[1:2], ok_sigma, 0.2)), "vprior"),
  list(quote(dorvane_odds(w1, w2, NULL, ok_sigma, 0.2)), "vprior"),
  list(quote(dorvane_odds(w1, w2, ok_v, c(0, 0, 1), 0.2)), "sigma"),
  list(quote(dorvane_odds(w1, w2, ok_v, c(1, Inf, 1), 0.2)), "sigma"),
  list(quote(dorvane_odds(w1, w2, ok_v, ok_sigma, 1.2)), "p"),
  list(quote(dorvane_odds(w1, w2, ok_v, ok_sigma, -0.2)), "p"),
  list(quote(dorvane_odds(w1, w2, ok_v, ok_sigma, 1)), "p"),
  list(quote(dorvane_odds(w1, w2, ok_v, ok_sigma, c(0.1, 0.2))), "p"),
  list(quote(dorvane_odds(w1, w2, ok_v, ok_sigma, NA)), "p"),
  list(quote(dorvane_odds(w1, w2, ok_v, ok_sigma, NULL)), "p"),
  list(quote(dorvane_odds(w1, w2, ok_v, ok_sigma, "0.2")), "p"),
  list(quote(dorvane_odds(w1, w2, ok_v, ok_sigma)), "p"),
  # dorvane_postmean
  list(quote(dorvane_postmean(w1, w2[-1], ok_v, ok_sigma)), "w2"),
  list(quote(dorvane_postmean(w1, w2, c(1, 1, 1), ok_sigma)), "vprior"),
  list(quote(dorvane_postmean(w1, w2, c(0, 0, 0), ok_sigma)), "vprior"),
  list(quote(dorvane_postmean(w1, w2, ok_v, c(1, 1, 1))), "sigma"),
  list(quote(dorvane_postmean(w1, w2, ok_v, ok_sigma, weight = c(1, 2))), "weight"),
  list(quote(dorvane_postmean(w1, w2, ok_v, ok_sigma, weight = NULL)), "weight"),
  list(quote(dorvane_postmean(w1, w2, ok_v, ok_sigma, weight = "1")), "weight"),
  list(quote(dorvane_postmean(w1, w2, ok_v)), "sigma"),
  # dorvane_fit
  list(quote(dorvane_fit(w1, w2, prior = "normal")), "sigma"),
  list(quote(dorvane_fit(w1, w2, sigma = c(1, 2, 1), prior = "normal")), "sigma"),
  list(quote(dorvane_fit(w1, w2, sigma = NULL, prior = "normal")), "sigma"),
  list(quote(dorvane_fit(w1, w2[-1], sigma = ok_sigma, prior = "normal")), "w2"),
  list(quote(dorvane_fit(NULL, w2, sigma = ok_sigma, prior = "normal")), "w1"),
  list(quote(dorvane_fit(w1, sigma = ok_sigma, prior = "normal")), "w2"),
  list(quote(dorvane_fit(unname(cbind(w1, w2, w2)), sigma = ok_sigma, prior = "normal")), "w1"),
  list(quote(dorvane_fit(c(w1, NA), c(w2, 1), sigma = ok_sigma, prior = "normal", na.action = na.fail)), "w1"),
  list(quote(dorvane_fit(w1, w2, sigma = ok_sigma, na.action = na.pass)), "na.action"),
  list(quote(dorvane_fit(w1, c(1, Inf, 0), sigma = ok_sigma, prior = "normal")), "w2"),
  list(quote(dorvane_fit(letters[1:3], w2, sigma = ok_sigma, prior = "normal")), "w1"),
  list(quote(dorvane_fit(c(1e200, 1, 2), w2, sigma = ok_sigma, prior = "normal")), "w1"),
  list(quote(dorvane_fit(1, 1, sigma = ok_sigma, prior = "normal")), "w1"),
  list(quote(dorvane_fit(w1, w2, sigma = ok_sigma, cores = 0, prior = "normal")), "cores"),
  list(quote(dorvane_fit(w1, w2, sigma = ok_sigma, cores = NA, prior = "normal")), "cores"),
  list(quote(dorvane_fit(w1, w2, sigma = ok_sigma, chunk_size = 1.5, prior = "normal")), "chunk_size"),
  list(quote(dorvane_fit(w1, w2, sigma = ok_sigma, starts = c(0.5, 1), prior = "normal")), "starts"),
  list(quote(dorvane_fit(w1, w2, sigma = ok_sigma, control = 1, prior = "normal")), "control"),
  # dorvane_posterior and the methods
  list(quote(dorvane_posterior(list(), w1, w2)), "fit"),
  list(quote(dorvane_posterior(NULL, w1, w2)), "fit"),
  list(quote(dorvane_posterior(fit, w1, w2[-1])), "w2"),
  list(quote(dorvane_posterior(fit)), "w1"),
  list(quote(dorvane_posterior(w1 = w1, w2 = w2)), "fit"),
  list(quote(dorvane_posterior(fit, w1)), "w2"),
  list(quote(dorvane_posterior(fit, "a", "b")), "w1"),
  list(quote(predict(fit, newdata = matrix(1:3, 1))), "newdata"),
  list(quote(predict(fit, newdata = 1:4)), "newdata"),
  list(quote(predict(fit, newdata = data.frame(w1 = "a", w2 = 1))), "newdata$w1"),
  list(quote(plot(fit, max_points = -1)), "max_points")
)

test_that("each bad argument gives an R error naming it, a condition that carries the argument", {
  fit <- dorvane_fit(simulate_pairs(500, 0.3, ok_v, ok_sigma, seed = 1), sigma = ok_sigma, prior = "normal")
  for (cs in cases) {
    label <- paste(deparse(cs[[1]], width.cutoff = 200L), collapse = "")
    err <- tryCatch({
      eval(cs[[1]])
      NULL
    }, error = identity)
    expect_s3_class(err, "dorvane_arg_error")
    expect_identical(err$arg, cs[[2]], label = label)
    expect_identical(conditionMessage(err), paste0("`", cs[[2]], "` ", err$detail), label = label)
    expect_null(conditionCall(err))
  }
})

test_that("a fit without its data says so", {
  lean <- dorvane_fit(simulate_pairs(300, 0.3, ok_v, ok_sigma, seed = 2),
    sigma = ok_sigma, keep_data = FALSE, prior = "normal")
  expect_error(predict(lean), "`newdata`")
  expect_error(plot(lean), "`x`")
  # The standard errors come from the fit's own Hessian, not the data.
  expect_true(all(is.finite(summary(lean)$coefficients[, 2])))
  expect_error(confint(lean), "keep its data")
})

test_that("an error about one observation carries its number, counted as the message says", {
  b <- c(1, 2, -1, 0.5)
  # Each case: a call, its argument, the field (row: of the data as given;
  # pair: of the pairs the fit kept) and its number.
  cases <- list(
    list(quote(dorvane_negloglik(ok_par, ok_sigma, c(1, NaN, 2), w2)), "w1", "row", 2L),
    list(quote(dorvane_fit(c(NA, 1, 1e200, 2), b, sigma = ok_sigma, prior = "normal")), "w1", "row", 3L),
    list(quote(dorvane_fit(b, c(1, 2, NA, 0), sigma = ok_sigma, na.action = na.fail)), "w2", "row", 3L),
    list(quote(dorvane_fit(b, b, se1 = c(1, 1, -1, 1), se2 = rep(1, 4))), "se1", "row", 3L),
    list(quote(dorvane_fit(c(NA, 1, 1e40, 2), b, sigma = ok_sigma)), "w1", "pair", 2L)
  )
  for (cs in cases) {
    label <- paste(deparse(cs[[1]], width.cutoff = 200L), collapse = "")
    err <- tryCatch(eval(cs[[1]]), dorvane_row_error = identity)
    expect_s3_class(err, "dorvane_arg_error")
    expect_identical(err$arg, cs[[2]], label = label)
    expect_identical(err[c("row", "pair")][[cs[[3]]]], cs[[4]], label = label)
    expect_null(err[[setdiff(c("row", "pair"), cs[[3]])]], label = label)
    expect_match(conditionMessage(err), paste0("(observation|pair) ", cs[[4]], "\\b"), label = label)
  }
})
