# Missing values as lm() treats them: left out (na.omit), left out but
# padded back (na.exclude), or refused (na.fail); infinite values stay
# errors.

holes <- c(3L, 10L, 20L)

pairs_with_holes <- function() {
  d <- read.csv(system.file("extdata", "pairs.csv", package = "dorvane"))
  d$w1[holes[1:2]] <- c(NA, NaN)
  d$w2[holes[3]] <- NA
  d
}

test_that("pairs with a missing value are left out of the fit and counted", {
  d <- pairs_with_holes()
  sigma <- c(1, 0.3, 1.5)
  complete <- dorvane_fit(d[-holes, ], sigma = sigma)
  fit <- dorvane_fit(d, sigma = sigma)
  expect_identical(coef(fit), coef(complete))
  expect_identical(fit$n, 1997L)
  # The same record as lm's: the dropped rows, named, of class "omit".
  lm_fit <- lm(w2 ~ w1, data = d)
  expect_identical(fit$na.action, lm_fit$na.action)
  expect_output(print(fit), "3 pairs left out for missing values")
  expect_output(print(summary(fit)), "3 pairs left out for missing values")

  post <- predict(fit)
  expect_identical(rownames(post), as.character(seq_len(2000))[-holes]) # the input's row numbers
  expect_equal(unname_rows(post), unname_rows(predict(complete)), tolerance = 1e-15)
  expect_identical(dim(fitted(fit)), c(1997L, 2L))
  expect_identical(rownames(residuals(fit)), rownames(post))

  # na.exclude: the same fit, the tables padded back to the input's rows.
  excl <- dorvane_fit(d, sigma = sigma, na.action = na.exclude)
  expect_identical(coef(excl), coef(fit))
  expect_s3_class(excl$na.action, "exclude")
  padded <- predict(excl)
  expect_identical(nrow(padded), 2000L)
  expect_true(all(is.na(as.matrix(padded[holes, ]))))
  expect_identical(unname_rows(padded[-holes, ]), unname_rows(post))
  expect_identical(dim(fitted(excl)), c(2000L, 2L))
  res <- residuals(excl)
  expect_true(all(is.na(res[holes, ])))
  expect_equal(res[-holes, ] + fitted(excl)[-holes, ], as.matrix(d[-holes, c("w1", "w2")]), ignore_attr = TRUE)
  # Ids stay with their rows on both paths.
  ids <- dorvane_fit(d, sigma = sigma, id = paste0("g", seq_len(2000)), na.action = "na.exclude")
  expect_identical(predict(ids)$id, paste0("g", seq_len(2000)))
  expect_identical(predict(dorvane_fit(d, sigma = sigma, id = paste0("g", 1:2000)))$id, paste0("g", 1:2000)[-holes])
  expect_identical(rownames(dorvane_discoveries(excl, 0.1)), rownames(dorvane_discoveries(fit, 0.1)))
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off())
  # Over the fitted pairs, padded table or not.
  expect_identical(plot(excl, fdr = 0.1), plot(fit, fdr = 0.1))
  expect_identical(plot(excl, posterior = padded), plot(fit))

  expect_error(dorvane_fit(d, sigma = sigma, na.action = na.fail), "`w1` is missing \\(NA\\) at observation 3")
  d$w2[5] <- -Inf # not missing: an error whatever the rule
  expect_error(dorvane_fit(d, sigma = sigma), "`w2` must be finite or missing; observation 5 is -Inf")
})

test_that("new data with missing values follow the fit's rule, and infinite ones are refused", {
  d <- pairs_with_holes()
  fit <- dorvane_fit(d, sigma = c(1, 0.3, 1.5))
  new <- data.frame(w1 = c(1, NA, 3, 0), w2 = c(1, 2, NaN, 0))
  post <- predict(fit, newdata = new)
  expect_identical(rownames(post), c("1", "4"))
  expect_equal(unname_rows(per_pair_columns(post)),
    unname_rows(per_pair_columns(predict(fit, newdata = new[c(1, 4), ]))), tolerance = 1e-15)
  padded <- predict(fit, newdata = new, na.action = na.exclude)
  expect_identical(nrow(padded), 4L)
  expect_true(all(is.na(as.matrix(padded[2:3, ]))))
  expect_error(predict(fit, newdata = new, na.action = "na.fail"), "`newdata` is missing.*observation 2")
  expect_error(predict(fit, newdata = new, na.action = mean), "`na.action` must be")
  # A fit made with na.exclude pads new data too.
  excl <- dorvane_fit(d, sigma = c(1, 0.3, 1.5), na.action = na.exclude)
  expect_identical(nrow(dorvane_posterior(excl, new$w1, new$w2)), 4L)
  # Inf gave a row of NaN before; it is an error as in the fit.
  expect_error(predict(fit, newdata = data.frame(w1 = c(1, Inf), w2 = 0:1)), "`newdata`.*observation 2 is Inf")
  expect_error(dorvane_posterior(fit, c(1, 2), c(-Inf, 0)), "`w2`.*observation 1")
})

test_that("a missing standard error leaves its pair out; a bad one is still an error", {
  est <- dorvane_simulate(1500, 0.2, c(4, 1, 2), c(1, 0.2, 1), seed = 4)
  se <- exp(stats::runif(1500, -1, 1))
  b1 <- est$w1 * se
  b2 <- est$w2 * se
  s2 <- replace(se, c(5, 9), c(NA, NaN))
  fit <- dorvane_fit(b1, b2, se1 = se, se2 = s2, cor = 0.2)
  expect_identical(as.integer(fit$na.action), c(5L, 9L))
  want <- dorvane_fit(b1[-c(5, 9)], b2[-c(5, 9)], se1 = se[-c(5, 9)], se2 = se[-c(5, 9)], cor = 0.2)
  expect_identical(coef(fit), coef(want))
  expect_error(dorvane_fit(b1, b2, se1 = se, se2 = replace(s2, 12, 0), cor = 0.2), "`se2`.*pair 12")
  expect_error(dorvane_fit(b1, b2, se1 = se, se2 = s2, na.action = na.fail), "`se2` is missing.*observation 5")
})

test_that("a value too large to fit is named by its input row, missing rows counted", {
  w1 <- c(1, NA, 2, 1e200, 0.5)
  w2 <- c(0.1, 1, NA, 1, 0.2)
  for (prior in c("normal", "mixture")) {
    expect_error(dorvane_fit(w1, w2, sigma = c(1, 0, 1), prior = prior), "`w1` is too large.*observation 4 is 1e\\+200")
  }
})
