# tidy(), glance() and augment() follow broom's conventions: tibbles, its
# column names, one row per parameter, one row per fit, the data with
# dot-prefixed columns beside it.

sigma <- c(1, 0.3, 1.5)

test_that("tidy() has one row per parameter with broom's column names", {
  d <- read.csv(system.file("extdata", "pairs.csv", package = "dorvane"))
  fit <- dorvane_fit(d, sigma = sigma, prior = "normal")
  td <- tidy(fit)
  expect_s3_class(td, "tbl_df")
  expect_identical(names(td), c("term", "estimate", "std.error"))
  expect_identical(td$term, c("p", "v11", "rho", "v22"))
  expect_identical(td$estimate, unname(coef(fit)))
  expect_identical(td$std.error, unname(summary(fit)$coefficients[, "Std. Error"]))
  # Intervals only when asked, profile by default; the arguments reach confint().
  held <- dorvane_fit(d, sigma = sigma, fixed = c(rho = 0.5), prior = "normal")
  ci <- tidy(held, conf.int = TRUE, conf.level = 0.9)
  expect_identical(names(ci), c("term", "estimate", "std.error", "conf.low", "conf.high"))
  profile_ci <- confint(held, level = 0.9)
  expect_identical(ci$conf.low[-3], unname(profile_ci[, 1]))
  expect_identical(ci$conf.high[-3], unname(profile_ci[, 2]))
  expect_true(is.na(ci$std.error[3]) && is.na(ci$conf.low[3]) && ci$estimate[3] == 0.5)
  wald <- tidy(fit, conf.int = TRUE, method = "wald")
  expect_identical(wald$conf.low, unname(confint(fit, method = "wald")[, 1]))
  expect_error(tidy(fit, conf.int = NA), "`conf.int`")
  expect_error(tidy(fit, conf.int = TRUE, conf.level = 2), "`conf.level`")
})

test_that("glance() is one row of the fit's statistics, as its methods give them", {
  d <- dorvane_simulate(1500, 0.1, c(4, 1.2, 1), sigma, seed = 2)
  fit <- dorvane_fit(d$w1, d$w2, sigma = sigma, fixed = c(rho = 0.6), prior = "normal")
  gl <- glance(fit)
  expect_s3_class(gl, "tbl_df")
  expect_identical(dim(gl), c(1L, 14L))
  expect_identical(names(gl), c("nobs", "df", "logLik", "AIC", "BIC", "deviance", "null.deviance", "p",
    "nullweight", "convergence", "iterations", "null", "null_factor1", "null_factor2"))
  expect_identical(c(gl$null_factor1, gl$null_factor2), fit$null_factors$factors)
  expect_false(any(vapply(gl, is.list, NA)))
  expect_identical(gl$nobs, 1500L)
  expect_identical(gl$df, 3L)
  expect_identical(gl$logLik, as.numeric(logLik(fit)))
  expect_identical(c(gl$AIC, gl$BIC, gl$deviance), c(AIC(fit), BIC(fit), deviance(fit)))
  expect_identical(gl$p, coef(fit)[["p"]])
  # The null deviance is that of pure noise: its gap is the signal test's statistic.
  expect_equal(gl$null.deviance - gl$deviance, dorvane_signal_test(fit, B = 1, seed = 1)$statistic[["LR"]],
    tolerance = 1e-8)
})

test_that("augment() puts the posterior beside the data, with dot-prefixed names", {
  d <- dorvane_simulate(1000, 0.2, c(4, 1.2, 1), sigma, seed = 4)
  d$gene <- paste0("g", seq_len(nrow(d)))
  fit <- dorvane_fit(d, sigma = sigma, prior = "normal")
  post <- predict(fit)
  au <- augment(fit)
  expect_s3_class(au, "tbl_df")
  expect_identical(nrow(au), 1000L)
  expect_identical(names(au), c(names(d), paste0(".", names(post))))
  expect_identical(as.data.frame(au[names(d)]), d)
  expect_identical(unname(as.list(au[paste0(".", names(post))])), unname(as.list(post)))
  # Row names become a .rownames column; new data keep their own columns.
  new <- data.frame(w1 = c(6, 0.5), w2 = c(3, 0), note = c("x", "y"), row.names = c("a", "b"))
  an <- augment(fit, newdata = new)
  expect_identical(names(an)[1:4], c(".rownames", "w1", "w2", "note"))
  expect_identical(an$.rownames, c("a", "b"))
  expect_identical(an$.prob, predict(fit, newdata = new)$prob)
  # A fit to vectors: its data under the arguments' names, or the data given.
  vfit <- dorvane_fit(d$w1, d$w2, sigma = sigma, prior = "normal")
  expect_identical(names(augment(vfit))[1:3], c("w1", "w2", ".prob"))
  expect_identical(augment(vfit, data = d)$gene, d$gene)
  expect_error(augment(vfit, data = d[1:10, ]), "`data` must have one row per pair")
  expect_error(augment(vfit, data = 1:1000), "`data` must be a data frame")
  lean <- dorvane_fit(d, sigma = sigma, keep_data = FALSE, prior = "normal")
  expect_error(augment(lean), "`newdata` must be given")
  expect_error(augment(fit, type = "x"), "`type` is not an argument")
})

test_that("broom's generics are the package's, so broom users call them as usual", {
  skip_if_not_installed("broom")
  fit <- dorvane_fit(read.csv(system.file("extdata", "pairs.csv", package = "dorvane")), sigma = sigma, prior = "normal")
  expect_identical(broom::tidy(fit), tidy(fit))
  expect_identical(broom::glance(fit), glance(fit))
  expect_identical(broom::augment(fit), augment(fit))
})
