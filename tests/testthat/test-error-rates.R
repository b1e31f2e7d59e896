# q- and s-values: the mean local rate over the list that stops at a pair.

test_that("list error rates on a table worked out by hand", {
  # Sorted, the known rates are 0, 0.1, 0.2, 0.2, 0.4 with running means
  # 0, 0.05, 0.1, 0.125, 0.18; the tied pairs enter together, so both get
  # 0.125; missing rates stay missing and enter no list.
  lfdr <- c(0.2, 0, NaN, 0.4, 0.2, NA, 0.1)
  q <- dorvane:::list_error_rate(lfdr)
  expect_equal(q, c(0.125, 0, NaN, 0.18, 0.125, NA, 0.05), tolerance = 1e-15)
  expect_true(is.nan(q[3]))
  expect_true(is.na(q[6]) && !is.nan(q[6]))
  cases <- list(
    list(numeric(0), numeric(0)),
    list(0.3, 0.3), # one pair: its own rate
    list(c(NaN, NA), c(NaN, NA)),
    list(c(0.5, 0.5, 0.5), c(0.5, 0.5, 0.5)),
    list(c(0.9, 0, 0.3), c(0.4, 0, 0.15))
  )
  for (cs in cases) expect_equal(dorvane:::list_error_rate(cs[[1]]), cs[[2]], info = deparse(cs[[1]]))
})

test_that("the list rate looked up at some values has the bits of the whole column's", {
  set.seed(3)
  # Ties (rounded values), values in any order, and lookups at ties.
  x <- round(runif(5000)^3, 3)
  rates <- dorvane:::list_error_rate(x)
  for (at in list(seq_along(x), sample(length(x), 300), which(x == x[7]), integer(0))) {
    expect_identical(dorvane:::list_error_rate_at(x, x[at]), rates[at])
  }
  # A missing value and one below every rate have none.
  expect_identical(dorvane:::list_error_rate_at(c(0.2, 0.1), c(NA, 0.05, 0.2)), c(NA, NA, (0.1 + 0.2) / 2))
})

test_that("predict's q- and s-values follow their definition pair by pair", {
  fit <- dorvane_fit(read.csv(system.file("extdata", "pairs.csv", package = "dorvane")),
    sigma = c(1, 0.3, 1.5), prior = "normal")
  post <- predict(fit)
  by_definition <- function(x) vapply(x, function(xi) mean(x[x <= xi]), double(1))
  expect_equal(post$qvalue, by_definition(post$lfdr), tolerance = 1e-13)
  expect_equal(post$svalue1, by_definition(post$lfsr1), tolerance = 1e-13)
  expect_equal(post$svalue2, by_definition(post$lfsr2), tolerance = 1e-13)
  # A q-value never falls below its pair's lfdr and rises with it.
  expect_true(all(post$qvalue <= post$lfdr + 1e-15))
  o <- order(post$lfdr)
  expect_false(is.unsorted(post$qvalue[o]))
  # A pair whose data are missing (a row of NA under na.exclude) leaves
  # the others' rates alone.
  new <- predict(fit, newdata = data.frame(w1 = c(3, NA, 0), w2 = c(2, 1, 0)), na.action = na.exclude)
  alone <- predict(fit, newdata = data.frame(w1 = c(3, 0), w2 = c(2, 0)))
  expect_true(is.na(new$qvalue[2]))
  expect_identical(new$qvalue[-2], alone$qvalue)
  expect_identical(predict(fit, newdata = cbind(1, 2))$qvalue, predict(fit, newdata = cbind(1, 2))$lfdr)
})

test_that("list rates sorted between workers by ranges of the rate are one process's, bit for bit", {
  # The workers' steps run here one after the other, for up to seven
  # workers, on columns of rates in files as the workers see them.
  ns <- asNamespace("dorvane")
  split_rates <- function(cols, parts) {
    n <- length(cols[[1]])
    dir <- tempfile("rates")
    dir.create(dir)
    on.exit(unlink(dir, recursive = TRUE))
    from <- names(cols)
    to <- paste0(from, "-rate")
    for (k in seq_along(cols)) ns$write_file(file.path(dir, from[k]), cols[[k]])
    file.create(file.path(dir, to))
    first <- floor(seq(0, n, length.out = parts + 1))[-(parts + 1)] + 1
    last <- c(first[-1] - 1, n)
    rates <- lapply(seq_len(parts), function(w) ns$split_sample(dir, from, w, first[w], last[w]))
    groups <- lapply(seq_len(parts), function(w) ns$split_group(dir, from, w, parts, rates[[w]]))
    for (b in seq_len(parts)) ns$split_sort(dir, from, b, parts)
    for (w in seq_len(parts)) ns$split_return(dir, from, to, w, parts, rates[[w]], groups[[w]], first[w])
    lapply(stats::setNames(to, from), function(col) ns$read_column(file.path(dir, col), n))
  }
  set.seed(3)
  n <- 30000
  # Skewed rates, a third of them exactly 1 and a tenth exactly 0 (ties
  # that fill whole ranges), missing ones of both kinds; rates rounded
  # (ties everywhere); a column almost all missing; one of a single
  # value.
  skewed <- stats::runif(n)^4
  skewed[sample(n, n / 3)] <- 1
  skewed[sample(n, n / 10)] <- 0
  skewed[sample(n, 50)] <- NA
  skewed[sample(n, 50)] <- NaN
  sparse <- rep(NA_real_, n)
  sparse[c(2, n - 1, 7)] <- c(0.5, 0.2, 0.5)
  cols <- list(skewed = skewed, rounded = round(stats::runif(n), 3), sparse = sparse, same = rep(0.25, n))
  expected <- lapply(cols, ns$list_error_rate)
  for (parts in c(1, 2, 3, 7)) expect_identical(split_rates(cols, parts), expected, info = parts)
  # Continued from the rounded sum alone, the running sums of the ranges
  # above the first differ from one process's.
  skip_if(ns$accumulator_parts() == 1L, "R sums in doubles here")
  ns_parts <- ns$accumulator_parts
  unlockBinding("accumulator_parts", ns)
  on.exit(assign("accumulator_parts", ns_parts, envir = ns))
  assign("accumulator_parts", function() 1L, envir = ns)
  expect_false(identical(split_rates(cols["skewed"], 7), expected["skewed"]))
})

test_that("list error rates of a million rates, with ties and missing ones, follow their definition", {
  # Large enough for the path that frees its intermediates as it goes.
  set.seed(5)
  x <- round(stats::runif(1e6), 4)
  x[c(3, 77, 9000)] <- c(NA, NaN, NA)
  q <- dorvane:::list_error_rate(x)
  expect_identical(is.na(q), is.na(x))
  expect_true(is.nan(q[77]) && !is.nan(q[3]))
  known <- x[!is.na(x)]
  check <- c(which.min(x), which.max(x), sample(which(!is.na(x)), 20))
  by_definition <- vapply(x[check], function(xi) mean(known[known <= xi]), double(1))
  expect_equal(q[check], by_definition, tolerance = 1e-12)
  # Tied rates share their list's rate.
  tied <- which(x == x[check[3]])
  expect_true(length(tied) > 1 && length(unique(q[tied])) == 1)
})
