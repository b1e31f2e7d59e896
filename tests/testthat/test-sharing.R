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
