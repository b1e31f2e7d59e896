# The posterior table: its progress reports and the chunk loop that fills it and the lfdr column.

test_that("a table of more than 10^7 pairs reports its progress through progressr, smaller ones do not", {
  old <- options(progressr.enable = TRUE) # off by default outside interactive sessions
  on.exit(options(old))
  ticks <- function(n) {
    count <- 0L
    n_chunks <- dorvane:::count_chunks(n, 16000L)
    withCallingHandlers(
      {
        tick <- dorvane:::table_progress(n, n_chunks)
        for (k in seq_len(n_chunks)) tick(k)
      },
      progression = function(p) count <<- count + 1L
    )
    count
  }
  expect_equal(ticks(1e6), 0L)
  expect_true(ticks(2e7) %in% 50:200)
})

test_that("a fit's likelihood passes over more than 10^7 pairs say how far the fit is", {
  old <- options(progressr.enable = TRUE)
  on.exit(options(old))
  messages <- character(0)
  withCallingHandlers(
    local({
      tick <- dorvane:::evaluation_progress(2e7)
      for (k in 1:3) tick()
      small <- dorvane:::evaluation_progress(100)
      small()
    }),
    progression = function(p) if (length(p$message)) messages <<- c(messages, p$message)
  )
  expect_equal(messages, sprintf("likelihood pass %d over 20000000 pairs", 1:3))
})

test_that("the table and the lfdr column do not depend on the chunking, for every prior", {
  sigma <- c(1, 0.3, 1.5)
  d <- dorvane_simulate(1000, 0.3, c(4, 1.2, 1), sigma, seed = 11)[c("w1", "w2")]
  se <- list(se1 = runif(1000, 0.5, 2), se2 = runif(1000, 0.5, 2))
  for (prior in c("normal", "mixture")) {
    fits <- list(
      common = dorvane_fit(d, sigma = sigma, prior = prior),
      own_se = dorvane_fit(d$w1 * se$se1, d$w2 * se$se2, se1 = se$se1, se2 = se$se2, cor = 0.3, prior = prior)
    )
    for (kind in names(fits)) {
      fit <- fits[[kind]]
      pair_se <- if (kind == "own_se") fit$se
      info <- paste(prior, kind)
      whole <- dorvane:::posterior_table(fit$data, fit, 5000L, pair_se)
      # 1000 pairs in chunks of 64: the last one partial.
      expect_identical(dorvane:::posterior_table(fit$data, fit, 64L, pair_se), whole, info = info)
      fit$control$chunk_size <- 64L
      expect_identical(dorvane:::lfdr_column(fit$data, fit, pair_se), whole$lfdr, info = info)
      rows <- c(1000, 1, 500, 500)
      expect_identical(unname_rows(dorvane:::posterior_rows(fit$data, rows, fit, pair_se)),
        unname_rows(whole[rows, ]), info = info)
    }
    empty <- dorvane:::posterior_table(list(w1 = double(0), w2 = double(0)), fits$common, 64L)
    expect_identical(dim(empty), c(0L, length(dorvane:::posterior_columns)))
    expect_identical(dorvane:::lfdr_column(list(w1 = double(0), w2 = double(0)), fits$common), double(0))
  }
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

test_that("each built-in family's chunk gives exactly the table's columns, so none is dropped or left NA", {
  sigma <- c(1, 0.3, 1.5)
  d <- dorvane_simulate(300, 0.3, c(4, 1.2, 1), sigma, seed = 12)
  for (prior in c("normal", "mixture")) {
    fit <- dorvane_fit(d[c("w1", "w2")], sigma = sigma, prior = prior)
    family <- dorvane:::fit_family(fit)
    part <- family$posterior_chunk(d$w1[1:5], d$w2[1:5], family$posterior_model(fit), NULL)
    expect_setequal(names(part), dorvane:::posterior_columns)
  }
})
