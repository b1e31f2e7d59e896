# The discovery list: the pairs within the stated error rate, strongest
# first; calibrated against the known signal of simulated data.

test_that("the list holds exactly the pairs within the rate, in order of evidence", {
  d <- dorvane_simulate(3000, p = 0.15, vprior = c(9, 3, 4), sigma = c(1, 0.3, 1.5), seed = 11)
  fit <- dorvane_fit(d[c("w1", "w2")], sigma = c(1, 0.3, 1.5), prior = "normal")
  post <- predict(fit)
  for (by in c("signal", "sign1", "sign2")) {
    cols <- dorvane:::discovery_columns[[by]]
    found <- dorvane_discoveries(fit, fdr = 0.1, by = by)
    rows <- as.integer(rownames(found))
    expect_setequal(rows, which(post[[cols[["rate"]]]] <= 0.1))
    expect_false(is.unsorted(found[[cols[["local"]]]]), label = by)
    expect_identical(unname_rows(found[names(post)]), unname_rows(post[rows, ]))
    # The list's mean local rate is within the target; one more pair is not.
    expect_lte(mean(found[[cols[["local"]]]]), 0.1)
    nxt <- min(post[[cols[["local"]]]][-rows])
    expect_gt(mean(c(found[[cols[["local"]]]], nxt)), 0.1)
  }
  expect_identical(dorvane_discoveries(fit), dorvane_discoveries(fit, 0.05, "signal"))
  none <- dorvane_discoveries(fit, fdr = 1e-300)
  expect_identical(dim(none), c(0L, length(dorvane:::posterior_columns) + 5L))
  one <- dorvane_discoveries(fit, fdr = 0.5, newdata = data.frame(w1 = 8, w2 = 5, row.names = "x"))
  expect_identical(rownames(one), "x")
  bad <- list(
    list(quote(dorvane_discoveries(fit, fdr = 0)), "`fdr`"),
    list(quote(dorvane_discoveries(fit, fdr = 1.5)), "`fdr`"),
    list(quote(dorvane_discoveries(fit, fdr = c(0.1, 0.2))), "`fdr`"),
    list(quote(dorvane_discoveries(fit, by = "sign3")), "`by`"),
    list(quote(dorvane_discoveries(fit, by = c("sign1", "sign2"))), "`by`"),
    list(quote(dorvane_discoveries(list())), "`fit`"),
    list(quote(dorvane_discoveries()), "`fit`")
  )
  for (cs in bad) expect_error(eval(cs[[1]]), cs[[2]], info = deparse(cs[[1]]))
})

test_that("the list keeps the data's own columns, as the command line does", {
  d <- dorvane_simulate(2000, p = 0.15, vprior = c(9, 3, 4), sigma = c(1, 0.3, 1.5), seed = 5)
  d$gene <- sprintf("g%04d", seq_len(nrow(d)))
  d$prob <- "mine" # a name the posterior uses
  fit <- dorvane_fit(d, sigma = c(1, 0.3, 1.5), prior = "normal")
  post <- predict(fit)
  found <- dorvane_discoveries(fit, fdr = 0.05, id = "gene")
  rows <- as.integer(rownames(found))
  expect_gt(length(rows), 20)
  data_names <- c("w1", "w2", "signal", "theta1", "theta2", "prob.1")
  expect_identical(names(found), c("gene", data_names, names(post)))
  expect_identical(unname_rows(found[c("gene", data_names)]),
    unname_rows(stats::setNames(d[rows, c("gene", "w1", "w2", "signal", "theta1", "theta2", "prob")],
      c("gene", data_names))))
  expect_identical(unname_rows(found[names(post)]), unname_rows(post[rows, ]))
  # Estimates with standard errors as vectors: their columns under the
  # arguments' names; new data: its own columns.
  se <- seq(0.5, 2, length.out = nrow(d))
  zfit <- dorvane_fit(d$w1 * se, d$w2 * se, se1 = se, se2 = se, prior = "normal")
  zfound <- dorvane_discoveries(zfit, fdr = 0.05)
  expect_identical(names(zfound)[1:4], c("b1", "b2", "se1", "se2"))
  expect_identical(zfound$se1, se[as.integer(rownames(zfound))])
  new <- data.frame(w1 = c(9, 0), w2 = c(6, 0), note = c("strong", "null"))
  expect_identical(dorvane_discoveries(fit, fdr = 0.05, newdata = new)$note, "strong")
  expect_identical(names(dorvane_discoveries(dorvane_fit(d$w1, d$w2, sigma = c(1, 0.3, 1.5), prior = "normal")))[1:3],
    c("w1", "w2", "prob"))
})

# The proportion of the list that is false: no signal, or for a sign list
# zero or the other sign in that coordinate.
false_proportion <- function(found, truth, by) {
  if (!nrow(found)) return(0)
  rows <- as.integer(rownames(found))
  wrong <- switch(by,
    signal = !truth$signal[rows],
    sign1 = sign(truth$theta1[rows]) != sign(found$mean1),
    sign2 = sign(truth$theta2[rows]) != sign(found$mean2)
  )
  mean(wrong)
}

test_that("over simulated data sets the mean false discovery proportion is the rate the lists claim", {
  # A small version of bench/r/discoveries.R: 30 data sets with known signal.
  fdr <- 0.1
  runs <- lapply(1:30, function(seed) {
    d <- dorvane_simulate(2000, p = 0.1, vprior = c(6, 2, 3), sigma = c(1, 0.3, 1.5), seed = seed)
    fit <- dorvane_fit(d[c("w1", "w2")], sigma = c(1, 0.3, 1.5), prior = "normal")
    vapply(c("signal", "sign1", "sign2"), function(by) {
      found <- dorvane_discoveries(fit, fdr = fdr, by = by)
      local <- found[[dorvane:::discovery_columns[[by]][["local"]]]]
      c(fdp = false_proportion(found, d, by), claimed = if (length(local)) mean(local) else 0,
        size = nrow(found))
    }, double(3))
  })
  stat <- function(name) vapply(runs, function(r) r[name, ], double(3))
  fdp <- stat("fdp")
  claimed <- stat("claimed")
  expect_true(all(stat("size") > 20)) # lists long enough to say something
  expect_true(all(claimed <= fdr))
  # The realised proportion matches the claimed one within its noise.
  gap <- rowMeans(fdp - claimed)
  se <- apply(fdp - claimed, 1, stats::sd) / sqrt(ncol(fdp))
  expect_true(all(abs(gap) < 3 * se), label = paste(format(gap), collapse = " "))
  expect_true(all(rowMeans(fdp) < fdr + 3 * se))
})

test_that("pure noise gives an empty list", {
  sigma <- matrix(c(1, 0.3, 0.3, 1.5), 2)
  empty <- vapply(1:10, function(seed) {
    d <- dorvane_simulate(1e4, p = 0, vprior = c(1, 0, 1), sigma = sigma, seed = seed)
    fit <- suppressWarnings(dorvane_fit(d[c("w1", "w2")], sigma = sigma, prior = "normal"))
    nrow(dorvane_discoveries(fit, fdr = 0.05)) == 0L
  }, logical(1))
  expect_gte(sum(empty), 9)
})

test_that("the list comes with the whole table's rows, bit for bit, without the whole table", {
  sigma <- c(1, 0.3, 1.5)
  d <- dorvane_simulate(4000, 0.15, c(9, 3, 4), sigma, seed = 41)
  d <- data.frame(gene = paste0("g", seq_len(4000)), w1 = d$w1, w2 = d$w2)
  fit <- dorvane_fit(d[c("w1", "w2")], sigma = sigma, prior = "normal")
  mixture <- dorvane_fit(d[c("w1", "w2")], sigma = sigma, prior = "mixture")
  new <- d
  new$w1[c(3, 50)] <- NA
  se <- runif(4000, 0.3, 1)
  se_fit <- dorvane_fit(d$w1 * se, d$w2 * se, se1 = se, se2 = se, cor = 0.2, prior = "normal")
  se_mixture <- dorvane_fit(d$w1 * se, d$w2 * se, se1 = se, se2 = se, cor = 0.2, prior = "mixture")
  cases <- list(
    list(fit = fit, newdata = NULL, id = NULL),
    list(fit = fit, newdata = new, id = "gene"),
    list(fit = se_fit, newdata = NULL, id = NULL),
    # A family without a shortcut for lfdr, with per-pair noise.
    list(fit = mixture, newdata = new, id = "gene"),
    list(fit = se_mixture, newdata = NULL, id = NULL)
  )
  for (case in cases) {
    # The list as the whole table gives it, beside the data's columns.
    input <- dorvane:::new_or_fitted(case$fit, case$newdata, case$id, "fit")
    whole <- dorvane:::full_posterior(case$fit, input)
    beside <- dorvane:::beside_data(whole,
      dorvane:::data_columns(case$fit, case$newdata, "fit", na_action = input$na_action), names(input$ids$column))
    for (by in c("signal", "sign1", "sign2")) {
      for (fdr in c(0.001, 0.05, 0.3, 1)) {
        expected <- beside[dorvane:::discovery_rows(whole, fdr, by), , drop = FALSE]
        expect_identical(dorvane_discoveries(case$fit, fdr, by, newdata = case$newdata, id = case$id), expected,
          info = paste(by, fdr))
      }
    }
  }
})

test_that("the lists of effects in one coordinate only and of effects that differ hold their rate", {
  sim <- condition_kinds_data(6000, seed = 21, effect_sd = 6)
  # A strong pair whose two effects are exactly equal, estimated equal.
  sim$est[1, ] <- c(9, 9, 1, 1)
  sim$th1[1] <- sim$th2[1] <- 9
  fit <- dorvane_fit(sim$est, cor = 0)
  post <- predict(fit)
  false <- list(
    only1 = function(r, found) sim$th1[r] == 0 | sim$th2[r] != 0,
    only2 = function(r, found) sim$th2[r] == 0 | sim$th1[r] != 0,
    differ = function(r, found) sign(sim$th1[r] - sim$th2[r]) != sign(found$mean_diff)
  )
  for (by in names(false)) {
    cols <- dorvane:::discovery_columns[[by]]
    found <- dorvane_discoveries(fit, fdr = 0.1, by = by)
    rows <- as.integer(rownames(found))
    # The list is the pairs within the rate, by the local rate, with the
    # bits of the whole table.
    expect_setequal(rows, which(dorvane:::list_error_rate(post[[cols[["local"]]]]) <= 0.1))
    expect_false(is.unsorted(found[[cols[["local"]]]]), label = by)
    expect_identical(unname_rows(found[names(post)]), unname_rows(post[rows, ]))
    expect_lte(max(found[[cols[["rate"]]]]), 0.1)
    expect_gt(length(rows), 10)
    # Few false discoveries (6,000 pairs: at most the target and a margin).
    expect_lt(mean(false[[by]](rows, found)), 0.16, label = by)
  }
  # Equal effects are a point mass of the difference at zero: the equal
  # pair is not listed, and most of its posterior puts the two equal.
  differ <- dorvane_discoveries(fit, fdr = 0.1, by = "differ")
  expect_false(1L %in% as.integer(rownames(differ)))
  expect_gt(post$lfsr_diff[1], 0.5)
  equal <- sim$kind == "equal"
  expect_lt(mean(as.integer(rownames(differ)) %in% which(equal)), 0.05)
})

test_that("only the listed pairs get every column; the s-values' pools get their one rate", {
  sim <- condition_kinds_data(3000, seed = 5, effect_sd = 6)
  fit <- dorvane_fit(sim$est, cor = 0)
  ns <- asNamespace("dorvane")
  seen <- new.env()
  seen$rows <- 0L
  seen$columns <- character(0)
  suppressMessages({
    trace("posterior_rows", bquote(assign("rows", .(seen)$rows + length(rows), envir = .(seen))),
      print = FALSE, where = ns)
    trace("local_rate_rows", bquote(assign("columns", c(.(seen)$columns, columns), envir = .(seen))),
      print = FALSE, where = ns)
  })
  on.exit(suppressMessages({
    untrace("posterior_rows", where = ns)
    untrace("local_rate_rows", where = ns)
  }))
  post <- predict(fit)
  for (by in c("signal", "sign2", "only1")) {
    seen$rows <- 0L
    seen$columns <- character(0)
    found <- dorvane_discoveries(fit, fdr = 0.1, by = by)
    expect_identical(seen$rows, nrow(found), info = by)
    expect_true(all(seen$columns %in% c("lfsr1", "lfsr2", "lfdr_only1")), info = by)
    # One-coordinate effects put listed pairs' lfsr near 1 in the other
    # coordinate, so the pool holds nearly every pair; the s-values are
    # still the whole table's.
    expect_gt(max(found$lfsr1, found$lfsr2), 0.9)
    expect_identical(found$svalue1, post$svalue1[as.integer(rownames(found))], info = by)
    expect_identical(found$svalue2, post$svalue2[as.integer(rownames(found))], info = by)
  }
})
