# The mixture prior through the public functions: the default prior, its
# table, lists, printing, plot and simulation, what it refuses, and bad
# arguments.

example <- read.csv(system.file("extdata", "pairs.csv", package = "dorvane"))

test_that("the mixture is the default prior and serves predict(), the lists, print, summary and plot", {
  fit <- dorvane_fit(example, sigma = c(1, 0.3, 1.5))
  expect_identical(fit$prior, "mixture")
  expect_named(coef(fit), c("p", "only_w1", "only_w2", "shared"))
  expect_equal(sum(coef(fit)[-1]), coef(fit)[["p"]], tolerance = 1e-12)
  expect_equal(fit$cor, 0.3 / sqrt(1.5))
  expect_false(fit$cor_estimated)
  table <- predict(fit)
  expect_named(table, c(dorvane:::posterior_columns, "qvalue", "svalue1", "svalue2"))
  expect_equal(table$prob + table$lfdr, rep(1, nrow(example)), tolerance = 1e-12)
  expect_true(all(table$lfsr1 >= table$lfdr - 1e-15 & table$lfsr1 <= 1))
  found <- dorvane_discoveries(fit, fdr = 0.05, by = "sign2")
  expect_true(all(found$svalue2 <= 0.05))
  expect_output(print(fit), "3 normal components, kept from")
  expect_output(print(fit), "noise correlation 0.2449 (given)", fixed = TRUE)
  expect_output(print(summary(fit)), "Components that carry weight")
  expect_output(print(summary(fit)), "only w1")
  ll <- logLik(fit)
  # Two weights, and the three parameters of the data's shape one of them
  # scales; the fit keeps no effect in w2 alone, and the share Laplace's
  # rule gives that class (one pair of the signal's m + 2) is no weight
  # the data fitted.
  expect_identical(fit$components$kind, c("null", "data", "w1", "w2"))
  expect_identical(attr(ll, "df"), 5L)
  normal <- dorvane_fit(example, sigma = c(1, 0.3, 1.5), prior = "normal")
  expect_equal(nrow(AIC(normal, fit)), 2L)
  path <- tempfile(fileext = ".pdf")
  grDevices::pdf(path)
  expect_silent(plot(fit))
  grDevices::dev.off()
  unlink(path)
  sims <- simulate(fit, nsim = 1, seed = 1)[[1]]
  expect_identical(nrow(sims), nrow(example))
})

test_that("what applies to the normal prior's four parameters refuses a mixture fit, naming it", {
  fit <- dorvane_fit(example, sigma = c(1, 0.3, 1.5))
  for (call in list(quote(confint(fit)), quote(vcov(fit)), quote(profile(fit)), quote(anova(fit, fit)),
    quote(dorvane_signal_test(fit)))) {
    expect_error(eval(call), "mixture prior, for which", info = deparse(call))
  }
  expect_error(dorvane_fit(example, sigma = c(1, 0.3, 1.5), fixed = c(p = 0.1)), "`fixed` does not apply")
})

test_that("estimates with standard errors: own scale by default, the correlation estimated when missing", {
  set.seed(5)
  n <- 4000
  se1 <- exp(stats::runif(n, log(0.2), log(2)))
  se2 <- exp(stats::runif(n, log(0.2), log(2)))
  signal <- stats::runif(n) < 0.15
  th1 <- ifelse(signal, stats::rnorm(n), 0)
  th2 <- ifelse(signal, 0.8 * th1 + 0.6 * stats::rnorm(n), 0)
  e1 <- stats::rnorm(n)
  e2 <- 0.3 * e1 + sqrt(0.91) * stats::rnorm(n)
  b1 <- th1 + se1 * e1
  b2 <- th2 + se2 * e2
  fit <- dorvane_fit(b1, b2, se1 = se1, se2 = se2)
  expect_identical(fit$effect_scale, "own")
  expect_true(fit$cor_estimated)
  expect_lt(abs(fit$cor - 0.3), 0.06)
  expect_equal(fit$sigma[1, 2], fit$cor)
  expect_output(print(fit), "(estimated)", fixed = TRUE)
  table <- predict(fit)
  expect_equal(table$mean1, table$z_mean1 * se1)
  # New data in the fit's own form get the same table.
  again <- predict(fit, newdata = data.frame(b1 = b1, b2 = b2, se1 = se1, se2 = se2))
  expect_equal(again, table, tolerance = 1e-12)
  zfit <- dorvane_fit(b1, b2, se1 = se1, se2 = se2, cor = 0.3, effect_scale = "z")
  expect_identical(zfit$effect_scale, "z")
  expect_false(zfit$cor_estimated)
  expect_identical(zfit$cor, 0.3)
  normal <- dorvane_fit(b1, b2, se1 = se1, se2 = se2, prior = "normal")
  expect_true(normal$cor_estimated)
  expect_equal(normal$cor, fit$cor, tolerance = 0.02)
})

test_that("bad prior, cor, effect_scale, control and values past the grid's reach are errors that name the argument", {
  se <- rep(1, nrow(example))
  cases <- list(
    list(quote(dorvane_fit(example, sigma = c(1, 0.3, 1.5), prior = "gamma")), "`prior` must be one of \"mixture\", \"normal\""),
    list(quote(dorvane_fit(example, sigma = c(1, 0.3, 1.5), prior = c("mixture", "normal"))), "`prior` must be one of"),
    list(quote(dorvane_fit(example$w1, example$w2, se1 = se, se2 = se, cor = 1)), "`cor` must lie inside"),
    list(quote(dorvane_fit(example$w1, example$w2, se1 = se, se2 = se, cor = NA)), "`cor`"),
    list(quote(dorvane_fit(example$w1, example$w2, se1 = se, se2 = se, effect_scale = "log")), "`effect_scale` must be \"own\" or \"z\""),
    list(quote(dorvane_fit(example$w1, example$w2, se1 = se, se2 = se, prior = "normal", effect_scale = "own")),
      "`effect_scale` must be \"z\" for the normal prior"),
    list(quote(dorvane_fit(example, sigma = c(1, 0.3, 1.5), effect_scale = "own")), "`effect_scale` applies to estimates"),
    # The grid's scales to the fourth power would overflow (a value too
    # large to square at all is refused with the data, for any prior).
    list(quote(dorvane_fit(c(1e40, example$w1[-1]), example$w2, sigma = c(1, 0.3, 1.5))),
      "`w1` holds a value 1e+40 times its noise standard deviation from zero (pair 1)"),
    list(quote(dorvane_fit(example$w1, c(example$w2[-2000], -1e40), se1 = se, se2 = 2 * se, cor = 0)),
      "`w2` holds a value 5e+39 times"),
    list(quote(dorvane_fit(example, sigma = c(1, 0.3, 1.5), control = list(mixture_refit_n = 0))),
      "`control$mixture_refit_n` must be a whole number")
  )
  for (case in cases) expect_error(eval(case[[1]]), case[[2]], fixed = TRUE, info = deparse(case[[1]]))
})

test_that("a forged mixture fit fails before the posterior code", {
  fit <- dorvane_fit(example, sigma = c(1, 0.3, 1.5))
  bad <- fit
  bad$components$weight[1] <- 2
  expect_error(predict(bad), "`object\\$components` must hold finite covariances and weights summing to 1")
  bad <- fit
  bad$components <- bad$components[-1, ]
  expect_error(predict(bad), "the null first")
  # A component with variance in both coordinates.
  k <- which(fit$components$u11 > 0 & fit$components$u22 > 0)[1]
  forged <- list(
    # A correlation of 10: the table had lfsr above 1 or NaN.
    list(u12 = function(c) replace(c$u12, k, 10 * sqrt(c$u11[k] * c$u22[k])), says = paste0("not a .* covariance \\(row ", k)),
    list(u11 = function(c) replace(c$u11, 1, 1), says = "not a null covariance"),
    list(kind = function(c) replace(c$kind, k, "gamma"), says = paste0("unknown kind \\(row ", k, ": gamma\\)")),
    list(weight = function(c) replace(c$weight, 1:2, c(1.5, -0.5)), says = "finite covariances and weights")
  )
  for (case in forged) {
    bad <- fit
    field <- names(case)[1]
    bad$components[[field]] <- case[[1]](bad$components)
    for (call in list(function(f) predict(f), function(f) dorvane_posterior(f, 1, 2), function(f) dorvane_discoveries(f))) {
      expect_error(call(bad), paste0("`(object|fit)\\$components` .*", case$says), info = field)
    }
  }
  bad <- fit
  bad$components$weight[1:2] <- c(0.5, 0.5)
  bad$components$weight[-(1:2)] <- 0
  expect_error(predict(bad), "`object$coefficients` must be the shares of `object$components`' weights", fixed = TRUE)
  bad <- fit
  bad$data$w2[7] <- NA
  expect_error(predict(bad), "`object$data$w2` must be finite; observation 7 is NA", fixed = TRUE)
})

test_that("the fit and its table are the same in any units of the data", {
  # The noise correlation from the variances' product would overflow at
  # 1e100 (Sigma x 1e200) and underflow at 1e-100.
  sigma <- c(1, 0.3, 1.5)
  fit <- dorvane_fit(example, sigma = sigma)
  new <- data.frame(w1 = c(0, 2, -5), w2 = c(1, 0, 4))
  table <- predict(fit, newdata = new)
  for (unit in c(1e-100, 1e100)) {
    scaled <- dorvane_fit(example * unit, sigma = sigma * unit^2)
    expect_equal(coef(scaled), coef(fit), tolerance = 1e-10, info = format(unit))
    expect_equal(scaled$cor, fit$cor, tolerance = 1e-14, info = format(unit))
    again <- predict(scaled, newdata = new * unit)
    for (col in c("mean1", "mean2", "sd1", "sd2", "mean_diff")) again[[col]] <- again[[col]] / unit
    expect_equal(again, table, tolerance = 1e-8, info = format(unit))
  }
})

test_that("a fit keeps the noise covariance it was given, to the bit, whatever its prior", {
  d <- dorvane_simulate(500, 0.2, c(4, 1.2, 1), c(1, 0.3, 1.5), seed = 5)[c("w1", "w2")]
  for (prior in c("normal", "mixture")) {
    expect_identical(unname(dorvane:::packed(dorvane_fit(d, sigma = c(1, 0.3, 1.5), prior = prior)$sigma)), c(1, 0.3, 1.5))
  }
})

test_that("pure noise warns that the data show no signal; the subsample sizes are settings", {
  set.seed(3)
  noise <- cbind(w1 = stats::rnorm(3000), w2 = stats::rnorm(3000))
  expect_warning(fit <- dorvane_fit(noise, sigma = c(1, 0, 1)), "the data show no evidence of signal")
  # The last component is tested against the null alone as every other
  # is (a weight of 0.008 raised the log-likelihood by 0.8 here).
  expect_identical(fit$components$kind, "null")
  expect_gt(min(predict(fit)$qvalue), 0.5)
  expect_length(dorvane_fit(example, sigma = c(1, 0.3, 1.5))$diagnostics, 0L)
  small <- dorvane_fit(example, sigma = c(1, 0.3, 1.5), control = list(mixture_coarse_n = 300, mixture_refit_n = 1000))
  expect_identical(small$fitted_on, 1000L)
  expect_equal(coef(small)[["p"]], coef(dorvane_fit(example, sigma = c(1, 0.3, 1.5)))[["p"]], tolerance = 0.2)
})

test_that("the class probabilities of each pair sum to 1 and average to the fitted shares", {
  sim <- condition_kinds_data(3000, seed = 3)
  # At the likelihood's maximum (no penalty on the null) each weight is
  # the mean posterior weight of its component.
  fit <- dorvane_fit(sim$est, cor = 0, nullweight = 1)
  table <- predict(fit)
  classes <- table[c("prob_null", "prob_only1", "prob_only2", "prob_shared")]
  expect_equal(rowSums(classes), rep(1, nrow(table)), tolerance = 1e-14)
  shares <- coef(fit)
  expect_equal(unname(colMeans(classes)), c(1 - shares[["p"]], shares[["only_b1"]], shares[["only_b2"]],
    shares[["shared"]]), tolerance = 1e-3)
  expect_identical(table$prob_null, table$lfdr)
  expect_equal(table$lfdr_only1, 1 - table$prob_only1, tolerance = 1e-14)
  # The normal prior's signal is shared.
  normal <- predict(dorvane_fit(sim$est, cor = 0, prior = "normal"))
  expect_identical(normal$prob_shared, normal$prob)
  expect_true(all(normal$prob_only1 == 0 & normal$prob_only2 == 0 & normal$lfdr_only1 == 1))
})

test_that("with no effect at all in one coordinate, the effects are in the other only", {
  sim <- condition_kinds_data(3000, seed = 4, shares = c(null = 0.8, only1 = 0.2, only2 = 0, shared = 0, equal = 0))
  fit <- dorvane_fit(sim$est, cor = 0)
  # The data's shape (the normal prior's V) has next to no spread in
  # coordinate 2 here; kept as a shape of both it made every effect shared.
  expect_equal(coef(fit)[["only_b1"]], coef(fit)[["p"]])
  expect_equal(coef(fit)[["p"]], mean(sim$kind == "only1"), tolerance = 0.15)
  found <- dorvane_discoveries(fit, 0.1, by = "only1")
  expect_gt(nrow(found), 100)
  expect_true(all(sim$kind[as.integer(rownames(found))] %in% c("only1", "null")))
  expect_identical(unique(dorvane_sample(fit, 20, newdata = found[1:5, c("b1", "b2", "se1", "se2")])$theta2[, 1]), 0)
})
