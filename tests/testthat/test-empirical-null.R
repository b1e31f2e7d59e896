# How wide the null z-scores are, the warning when they are not what the
# standard errors say, and the fit under the widths the data show.

# Three-part effects (10 % signal) whose w1 standard errors are reported
# `inflation` times too small.
misreported_data <- function(n, seed, inflation) {
  d <- three_part_data(n, seed)
  e1 <- d$b1 - d$th1
  d$b1 <- d$th1 + inflation * e1
  d
}

test_that("the widths of the null z-scores are estimated from the pairs the data take as null", {
  cases <- list(list(inflation = 1.15, seed = 11), list(inflation = 1, seed = 12))
  for (x in cases) {
    d <- misreported_data(20000, x$seed, x$inflation)
    fit <- suppressWarnings(dorvane_fit(d$b1, d$b2, se1 = rep(1, 20000), se2 = rep(1, 20000), cor = 0))
    nf <- fit$null_factors
    # Over data sets of this design the estimate's bias is -0.006 to
    # -0.009 and its SD 0.008-0.011 (bench/mixture).
    expect_lt(max(abs(nf$factors - c(x$inflation, 1))), 0.035)
    expect_true(all(nf$se > 0 & nf$se < 0.02))
    g <- glance(fit)
    expect_identical(c(g$null_factor1, g$null_factor2), nf$factors)
    expect_identical(g$null, "theoretical")
  }
  # Pure noise, one sigma: its own width, whatever the units.
  set.seed(13)
  w <- cbind(w1 = 1e-3 * 1.3 * stats::rnorm(5000), w2 = stats::rnorm(5000))
  fit <- suppressWarnings(dorvane_fit(w, sigma = c(1e-6, 0, 1)))
  expect_lt(abs(fit$null_factors$factors[1] - 1.3), 0.04)
  expect_lt(abs(fit$null_factors$factors[2] - 1), 0.04)
})

test_that("a null wider than the standard errors say is reported, and the empirical null fits it", {
  d <- misreported_data(20000, 14, 1.2)
  se <- rep(1, 20000)
  expect_warning(theory <- dorvane_fit(d$b1, d$b2, se1 = se, se2 = se, cor = 0, null = "theoretical"),
    "b1's are 1.[12][0-9]+ times as wide as its standard errors say.*null = \"empirical\"")
  expect_output(print(theory), "theoretical null; null z-scores 1.[12][0-9]+ and [01].[0-9]+ times as wide")
  # Believed, the standard errors put most null pairs among the signal.
  expect_gt(coef(theory)[["p"]], 0.3)
  empirical <- dorvane_fit(d$b1, d$b2, se1 = se, se2 = se, cor = 0, null = "empirical")
  expect_false(any(grepl("times as wide", empirical$diagnostics)))
  expect_lt(abs(coef(empirical)[["p"]] - 0.1), 0.02)
  expect_output(print(empirical), "empirical null; .* say, used")
  expect_identical(glance(empirical)$null, "empirical")
  # New data get the fit's widths as its own pairs do.
  table <- predict(empirical)
  expect_equal(predict(empirical, newdata = data.frame(b1 = d$b1, b2 = d$b2, se1 = se, se2 = se)), table)
  listed <- table$qvalue <= 0.05
  expect_lt(mean(d$th1[listed] == 0 & d$th2[listed] == 0), 0.08)
  # With one sigma the fit's sigma carries the widths.
  one <- dorvane_fit(d$b1, d$b2, sigma = c(1, 0, 1), null = "empirical")
  expect_equal(unname(diag(one$sigma)), one$null_factors$factors^2)
  expect_equal(predict(one, newdata = cbind(w1 = d$b1, w2 = d$b2))$qvalue, predict(one)$qvalue)
})

test_that("the empirical null takes the noise correlation from the data under either prior", {
  d <- three_part_data(5000, 15, r = 0.4)
  for (prior in c("normal", "mixture")) {
    fit <- dorvane_fit(d$b1, d$b2, sigma = c(1, 0, 1), prior = prior, null = "empirical")
    expect_true(fit$cor_estimated, label = prior)
    expect_lt(abs(fit$cor - 0.4), 0.05, label = prior)
  }
})

test_that("the checked null widens only what is clearly too narrow, and checks a given correlation", {
  se <- rep(1, 20000)
  # Standard errors 20 % too small in b1: that width is used, b2 is left.
  d <- misreported_data(20000, 14, 1.2)
  expect_warning(checked <- dorvane_fit(d$b1, d$b2, se1 = se, se2 = se, cor = 0, null = "checked"),
    "wider than the standard errors say: b1's by a factor 1.[12][0-9]+.*null = \"theoretical\"")
  expect_identical(checked$null_widths, c(checked$null_factors$factors[1], 1))
  expect_lt(abs(coef(checked)[["p"]] - 0.1), 0.02)
  expect_output(print(checked), "checked null; .* say; widths 1.[12][0-9]+ and 1.000 used")
  table <- predict(checked)
  expect_equal(predict(checked, newdata = data.frame(b1 = d$b1, b2 = d$b2, se1 = se, se2 = se)), table)
  expect_lt(mean(d$th1[table$qvalue <= 0.05] == 0 & d$th2[table$qvalue <= 0.05] == 0), 0.08)
  # Correct standard errors, and b1's 20 % too large (a null narrower
  # than they say, as heavy-tailed noise also looks): the fit is the
  # theoretical null's.
  for (inflation in c(1, 0.8)) {
    d <- misreported_data(20000, 16, inflation)
    fits <- lapply(c("checked", "theoretical"), function(null) {
      suppressWarnings(dorvane_fit(d$b1, d$b2, se1 = se, se2 = se, cor = 0, null = null))
    })
    expect_identical(fits[[1]]$null_widths, c(1, 1))
    expect_null(fits[[1]]$cor_given)
    expect_identical(predict(fits[[1]]), predict(fits[[2]]))
  }
  # A noise correlation of 0.4 given as 0: the data's estimate is used,
  # and said; given rightly, it stands.
  d <- three_part_data(20000, 17)
  d$b2 <- d$th2 + 0.4 * (d$b1 - d$th1) + sqrt(0.84) * (d$b2 - d$th2)
  expect_warning(wrong <- dorvane_fit(d$b1, d$b2, sigma = c(1, 0, 1), null = "checked"),
    "the noise correlation the data show is 0.[34]")
  expect_lt(abs(wrong$cor - 0.4), 0.02)
  expect_identical(wrong$cor_given, 0)
  right <- suppressWarnings(dorvane_fit(d$b1, d$b2, sigma = c(1, 0.4, 1), null = "checked"))
  expect_identical(right$cor, 0.4)
  expect_null(right$cor_given)
})

test_that("`null` is refused clearly when it is not one of its choices", {
  d <- three_part_data(200, 15)
  for (bad in list("empricial", c("empirical", "theoretical"), 1, NA_character_)) {
    expect_error(dorvane_fit(d$b1, d$b2, sigma = c(1, 0, 1), null = bad),
      "`null` must be one of \"theoretical\", \"checked\", \"empirical\"", label = deparse(bad))
  }
})
