# Fitting the mixture prior: per-pair standard errors, and small
# calibration checks on data no normal prior can represent and on noise.

mx <- function(name) get(name, envir = asNamespace("dorvane"))

test_that("per-pair standard errors that are all equal give the fit with one sigma", {
  d <- three_part_data(3000, 1, r = 0.2)
  s <- c(0.5, 2)
  common <- fit_mixture_prior(s[1] * d$b1, s[2] * d$b2, s[1], s[2], cor = 0.2)
  n <- length(d$b1)
  per_pair <- fit_mixture_prior(s[1] * d$b1, s[2] * d$b2, rep(s[1], n), rep(s[2], n), cor = 0.2)
  expect_equal(per_pair$weights, common$weights, tolerance = 1e-10)
  expect_equal(per_pair$components$u12, common$components$u12, tolerance = 1e-12)
  expect_equal(per_pair$loglik, common$loglik, tolerance = 1e-12)
  a <- mixture_table(common)
  b <- mixture_table(per_pair) # z units: times the standard errors
  expect_equal(b$mean1 * s[1], a$mean1, tolerance = 1e-10)
  expect_equal(b$sd2 * s[2], a$sd2, tolerance = 1e-10)
  expect_equal(b[c("lfdr", "lfsr1", "lfsr2")], a[c("lfdr", "lfsr1", "lfsr2")], tolerance = 1e-10)
})

test_that("with shared and single-coordinate effects the sign lists keep their rate", {
  d <- three_part_data(20000, 3)
  fit <- fit_mixture_prior(d$b1, d$b2, 1, 1, cor = 0)
  tab <- mx("add_error_rates")(mixture_table(fit))
  fdp <- function(listed, th, mean) mean(th[listed] == 0 | sign(mean[listed]) != sign(th[listed]))
  # One data set lists about 550 pairs (SE of an FDP near 0.05: 0.01); the
  # normal prior is near 0.15 here.
  expect_lt(fdp(tab$svalue1 <= 0.05, d$th1, tab$mean1), 0.08)
  expect_lt(fdp(tab$svalue2 <= 0.05, d$th2, tab$mean2), 0.08)
  # The shares: 90 % null, the rest split among the shapes that carry it.
  kinds <- tapply(fit$weights, fit$components$kind, sum)
  expect_equal(kinds[["null"]], 0.9, tolerance = 0.02)
})

test_that("on pure noise the mixture lists nothing, with one sigma and with per-pair standard errors", {
  set.seed(11)
  n <- 5000
  se <- log_uniform_ses(n)
  se1 <- se$se1
  se2 <- se$se2
  cases <- list(
    common = list(b1 = stats::rnorm(n), b2 = stats::rnorm(n), se1 = 1, se2 = 1),
    per_pair = list(b1 = se1 * stats::rnorm(n), b2 = se2 * stats::rnorm(n), se1 = se1, se2 = se2)
  )
  for (name in names(cases)) {
    x <- cases[[name]]
    fit <- fit_mixture_prior(x$b1, x$b2, x$se1, x$se2, cor = 0)
    tab <- mx("add_error_rates")(mixture_table(fit))
    expect_gt(min(tab$qvalue, tab$svalue1, tab$svalue2), 0.1, label = name)
  }
})

test_that("the data's shape is that of the bulk, not of a few gross outliers", {
  set.seed(21)
  n <- 5000
  signal <- stats::runif(n) < 0.2
  th1 <- ifelse(signal, 2 * stats::rnorm(n), 0)
  th2 <- ifelse(signal, 0.25 * th1 + sqrt(4 - 0.25) * stats::rnorm(n), 0)
  b1 <- th1 + stats::rnorm(n)
  b2 <- th2 + stats::rnorm(n)
  far <- 1:5
  shape <- function(b1, b2) {
    get("normal_prior_shape", asNamespace("dorvane"))(mixture_input(b1, b2, 1, 1, 0), 10,
      dorvane_control())
  }
  clean <- shape(b1[-far], b2[-far])
  b1[far] <- c(300, -700, 950, -250, 500)
  b2[far] <- c(-400, 800, 220, 600, -1000)
  expect_equal(shape(b1, b2), clean, tolerance = 0.05)
})

test_that("at a few hundred pairs each class of single-coordinate effects keeps a share by Laplace's rule", {
  # Laplace's rule on a hand-worked case: 100 pairs, 10 of them signal in
  # expectation, 5 in w1 alone, none in w2 alone: w1 keeps (5 + 1) / 12 of
  # the signal, w2 gets 1 / 12 (spread like the shared components it stands
  # beside), the shared components give up the difference, the null keeps
  # its weight.
  kind <- c("null", "w1", "shared", "shared", "w2", "w2")
  got <- mx("single_coordinate_succession")(kind, c(0.9, 0.05, 0.03, 0.02, 0, 0), 100, c(0, 0, 0, 0, 0.03, 0.01))
  expect_equal(got, c(0.9, 0.1 * 6 / 12, 0.03 * 10 / 12, 0.02 * 10 / 12, 0.1 / 12 * c(0.75, 0.25)), tolerance = 1e-14)
  # 300 pairs of three-part effects (about nine in each coordinate alone)
  # on which the maximum-likelihood weights, pruned, keep no effect in
  # either coordinate alone: each such class is then given one pair of the
  # signal's m + 2, not none. At 20,000 pairs the fit is the
  # maximum-likelihood one (the BIC test in test-mixture-form.R).
  d <- three_part_data(300, 39)
  fit <- dorvane_fit(d$b1, d$b2, sigma = c(1, 0, 1))
  shares <- coef(fit)
  one_pair <- shares[["p"]] / (300 * shares[["p"]] + 2)
  expect_equal(shares[["only_w1"]], one_pair, tolerance = 1e-10)
  expect_equal(shares[["only_w2"]], one_pair, tolerance = 1e-10)
})
