# The posterior table: the chunk loop that fills it and the lfdr column.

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
