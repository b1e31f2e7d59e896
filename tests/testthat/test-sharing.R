# The sharing summary: among the pairs discovered in either coordinate,
# the share of effects with the same sign and of similar size.

test_that("the shares of effects with the same sign and of similar size, with their uncertainty", {
  sim <- condition_kinds_data(3000, seed = 8, shares = c(null = 0.7, only1 = 0.1, only2 = 0, shared = 0, equal = 0.2),
    effect_sd = 5)
  fit <- dorvane_fit(sim$est, cor = 0)
  sh <- dorvane_sharing(fit, fdr = 0.1, ndraws = 300, seed = 1)
  tab <- predict(fit)
  listed <- which(tab$svalue1 <= 0.1 | tab$svalue2 <= 0.1)
  expect_identical(attr(sh, "pairs"), length(listed))
  # The truth among the listed pairs: equal effects share, effects in one
  # coordinate do not.
  same <- mean(sign(sim$th1[listed]) == sign(sim$th2[listed]) & sim$th1[listed] != 0)
  expect_equal(rownames(sh), c("same sign", "same sign and magnitude"))
  expect_lt(abs(sh$share[1] - same), 0.05)
  expect_true(all(sh$lower <= sh$share & sh$share <= sh$upper & sh$sd > 0))
  expect_true(sh$share[2] <= sh$share[1])
  expect_true(all(is.na(dorvane_sharing(fit, fdr = 1e-300, ndraws = 10)$share)))
  expect_error(dorvane_sharing(fit, factor = 0.5), "`factor`")
})

test_that("the summary's shares and components: shapes named by the coordinates, numbers to the digits asked", {
  tissues <- tissues_data(1500, seed = 8)
  fit <- tissues_fit(tissues)
  shown <- capture.output(print(summary(fit), digits = 3))
  start <- grep("^Components that carry weight", shown)
  rows <- shown[start + 1 + seq_len(nrow(fit$components))]
  kinds <- sub("^ *([^ ]+) .*", "\\1", rows)
  want <- c(w1 = "beta_liver", w2 = "beta_muscle", null = "null", shared = "shared", data = "data")
  expect_identical(kinds, unname(want[fit$components$kind]))
  shares <- shown[grep("^Mixture prior", shown) + 2]
  numbers <- c(strsplit(trimws(shares), " +")[[1]],
    setdiff(unlist(strsplit(trimws(sub("^ *[^ ]+ ", "", rows)), " +")), "NA"))
  significant <- nchar(gsub(".", "", sub("^-?[0.]*", "", numbers), fixed = TRUE))
  expect_true(all(significant <= 3), info = toString(numbers))
  expect_true(any(significant == 3))
})

test_that("the interval includes the prior's estimation error: replicates of the weights, wider than given the prior", {
  sim <- condition_kinds_data(2000, seed = 11)
  fit <- dorvane_fit(sim$est, cor = 0)
  given <- dorvane_sharing(fit, fdr = 0.1, ndraws = 400, seed = 3, prior_uncertainty = FALSE)
  both <- dorvane_sharing(fit, fdr = 0.1, ndraws = 400, B = 40, seed = 3)
  expect_false(attr(given, "prior_uncertainty"))
  expect_true(attr(both, "prior_uncertainty"))
  expect_identical(attr(both, "pairs"), attr(given, "pairs"))
  expect_true(all(both$sd > 1.2 * given$sd))
  expect_true(all(both$upper - both$lower > given$upper - given$lower))
  # Centred where the fitted prior's posterior is.
  expect_true(all(abs(both$share - given$share) < 2 * given$sd))
  expect_identical(dorvane_sharing(fit, fdr = 0.1, ndraws = 400, B = 40, seed = 3), both)
  # The replicates: the fit's components, other weights summing to 1,
  # none where the fit has none, spread about the fit's.
  set.seed(1)
  reps <- dorvane:::prior_family("mixture")$prior_replicates(fit, 30)
  weights <- sapply(reps, function(r) r$components$weight)
  fitted <- fit$components$weight
  expect_identical(lapply(reps[[1]]$components[names(reps[[1]]$components) != "weight"], identity),
    lapply(fit$components[names(fit$components) != "weight"], identity))
  expect_equal(colSums(weights), rep(1, 30), tolerance = 1e-12)
  expect_true(all(weights[fitted == 0, ] == 0))
  spread <- apply(weights, 1, sd)
  expect_true(all(spread[fitted > 0.02] > 0))
  expect_lt(max(abs(rowMeans(weights) - fitted)), 0.02)
  expect_equal(reps[[2]]$coefficients[["p"]], 1 - weights[1, 2], tolerance = 1e-14)
})

test_that("the normal prior's replicates are drawn from its estimate's covariance", {
  d <- dorvane_simulate(3000, p = 0.2, vprior = c(9, 6, 9), sigma = c(1, 0, 1), seed = 1)
  fit <- dorvane_fit(d, sigma = c(1, 0, 1), prior = "normal")
  set.seed(2)
  reps <- dorvane:::prior_family("normal")$prior_replicates(fit, 400)
  par <- t(sapply(reps, coef))
  theta <- cbind(qlogis(par[, "p"]), log(par[, "v11"]), atanh(par[, "rho"]), log(par[, "v22"]))
  cov <- fit$theta_vcov
  scale <- sqrt(diag(cov) %o% diag(cov))
  expect_lt(max(abs(stats::cov(theta) - cov) / scale), 0.2)
  expect_equal(reps[[3]]$vprior[1, 2], unname(par[3, "rho"] * sqrt(par[3, "v11"] * par[3, "v22"])))
  given <- dorvane_sharing(fit, fdr = 0.1, ndraws = 300, prior_uncertainty = FALSE, seed = 2)
  both <- dorvane_sharing(fit, fdr = 0.1, ndraws = 300, B = 30, seed = 2)
  expect_true(all(both$sd > given$sd))
})

test_that("prior_uncertainty and B are checked, and a fit without its data keeps the fitted prior with a warning", {
  sim <- condition_kinds_data(2000, seed = 12)
  fit <- dorvane_fit(sim$est, cor = 0)
  cases <- list(
    list(args = list(prior_uncertainty = NA), error = "`prior_uncertainty` must be TRUE or FALSE"),
    list(args = list(prior_uncertainty = "yes"), error = "`prior_uncertainty` must be TRUE or FALSE"),
    list(args = list(B = 1), error = "`B` must be at least 2"),
    list(args = list(B = 2.5), error = "`B`"),
    list(args = list(B = 20, ndraws = 10), error = "`B` must be at most `ndraws`"),
    list(args = list(prior_uncertanty = FALSE), error = "unused argument")
  )
  for (case in cases) expect_error(do.call(dorvane_sharing, c(list(fit), case$args)), case$error)
  # B is not read when the prior's error is left out.
  expect_no_error(dorvane_sharing(fit, ndraws = 10, B = 1, prior_uncertainty = FALSE))
  bare <- dorvane_fit(sim$est, cor = 0, keep_data = FALSE)
  expect_warning(sh <- dorvane_sharing(bare, newdata = sim$est, ndraws = 100, seed = 4),
    "given the fitted prior.*keep_data = TRUE.*prior_uncertainty = FALSE")
  expect_false(attr(sh, "prior_uncertainty"))
  expect_identical(sh, structure(dorvane_sharing(bare, newdata = sim$est, ndraws = 100, seed = 4,
    prior_uncertainty = FALSE), prior_uncertainty = FALSE))
})
