# A fit whose fields were changed or removed is refused, naming the fit,
# before any of its fields reach the compiled routines: a raw or integer
# vector in place of a double would be read past its end there.

ok_sigma <- c(1, 0.3, 1.5)
# Each test fits its own: nothing is fitted when the file is sourced.
small_fit <- function() {
  dorvane_fit(simulate_pairs(300, 0.3, c(4, 1.2, 1), ok_sigma, seed = 3), sigma = ok_sigma, prior = "normal")
}

forged <- list(
  "raw coefficients" = list(coefficients = as.raw(1:4)),
  "raw p" = list(coefficients = list(as.raw(1), 1, 0, 1)),
  "p beyond 1" = list(coefficients = c(p = 1e308, v11 = 1, rho = 0, v22 = 1)),
  "three coefficients" = list(coefficients = c(0.2, 1, 0)),
  "no vprior" = list(vprior = NULL),
  "character sigma" = list(sigma = matrix(c("1", "0", "0", "1"), 2)),
  "packed sigma" = list(sigma = ok_sigma),
  "singular vprior" = list(vprior = matrix(1, 2, 2)),
  "p at 1" = list(coefficients = c(p = 1, v11 = 4, rho = 0.6, v22 = 1)),
  "vprior changed, coefficients not" = list(vprior = matrix(c(8, 1.2, 1.2, 1), 2)),
  "NaN in the kept data" = list(data = list(w1 = c(1, NaN), w2 = c(0, 1))),
  "Inf in the kept data" = list(data = list(w1 = c(1, 2), w2 = c(-Inf, 1))),
  "a start below 0" = list(starts = data.frame(p = c(-0.03, 0.5), loglik = c(-10, -9))),
  "cor not sigma's" = list(cor = 0.9),
  "data of unequal length" = list(data = list(w1 = c(1, 2), w2 = 1)),
  "character data" = list(data = list(w1 = c("1", "2"), w2 = c(1, 2))),
  "one coordinate name" = list(coordinates = "w1"),
  "unknown na_rule" = list(na_rule = "na.pass"),
  "repeated na.action rows" = list(na.action = structure(c(2, 2), class = "exclude"))
)

entry_points <- list(
  posterior = function(f) dorvane_posterior(f, c(0, 1), c(1, 0)),
  predict = function(f) predict(f),
  predict_newdata = function(f) predict(f, newdata = cbind(c(0, 1), c(1, 0))),
  plot = function(f) plot(f),
  augment = function(f) augment(f),
  glance = function(f) glance(f),
  summary = function(f) summary(f)
)

test_that("a forged fit is an error naming the fit, for every entry point", {
  fit <- small_fit()
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off())
  for (case in names(forged)) {
    f <- fit
    for (field in names(forged[[case]])) f[field] <- list(forged[[case]][[field]])
    for (entry in names(entry_points)) {
      expect_error(entry_points[[entry]](f), "`(fit|object|x)[`$]",
        info = paste(case, "via", entry))
    }
  }
})

# Integer storage is legitimate in R but is no double to the routines.
test_that("a fit with integer fields is used as doubles", {
  f <- small_fit()
  f$coefficients <- c(p = 0L, v11 = 2L, rho = 0L, v22 = 3L)
  f$vprior <- matrix(c(2L, 0L, 0L, 3L), 2)
  f$sigma <- matrix(c(1L, 0L, 0L, 2L), 2)
  f$cor <- 0L
  f$data <- list(w1 = c(1L, -2L), w2 = c(0L, 4L))
  g <- f
  g$coefficients <- c(p = 0, v11 = 2, rho = 0, v22 = 3)
  g$vprior <- matrix(c(2, 0, 0, 3), 2)
  g$sigma <- matrix(c(1, 0, 0, 2), 2)
  g$cor <- 0
  g$data <- list(w1 = c(1, -2), w2 = c(0, 4))
  expect_identical(predict(f), predict(g))
  expect_identical(dorvane_posterior(f, 1:3, 3:1), dorvane_posterior(g, 1:3, 3:1))
})

test_that("an intact fit still passes every entry point", {
  fit <- small_fit()
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off())
  for (entry in names(entry_points)) {
    expect_no_error(entry_points[[entry]](fit))
  }
})
