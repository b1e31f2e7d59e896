# The one loop over a table's chunks and the columns it fills.

test_that("the loop visits every row once, in order, in chunks of the size asked, and reports each chunk", {
  cases <- list(c(n = 0, size = 3), c(n = 1, size = 3), c(n = 6, size = 3), c(n = 7, size = 3), c(n = 7, size = 100))
  for (case in cases) {
    seen <- list()
    told <- integer(0)
    dorvane:::for_each_chunk(case[["n"]], case[["size"]], function(rows) seen[[length(seen) + 1L]] <<- rows,
      progress = function(k) told <<- c(told, k))
    info <- paste(case, collapse = " ")
    expect_identical(as.double(unlist(seen)), as.double(seq_len(case[["n"]])), info = info)
    expect_true(all(lengths(seen) <= case[["size"]]) && all(lengths(seen)[-length(seen)] == case[["size"]]),
      info = info)
    expect_identical(told, seq_along(seen), info = info)
  }
})

test_that("filled columns hold each chunk's values at its rows, NA where a chunk leaves a column out", {
  d <- list(w1 = c(1, 2, 3, 4, 5), w2 = c(10, 20, 30, 40, 50))
  se <- list(se1 = c(0.1, 0.2, 0.3, 0.4, 0.5), se2 = rep(1, 5))
  chunk <- dorvane:::pairs_chunk(d, se, function(w1, w2, se) list(sum = w1 + w2 + se$se1, first = w1[1]))
  out <- dorvane:::fill_by_chunks(5, 2, c("sum", "missing"), chunk)
  expect_identical(out$sum, d$w1 + d$w2 + se$se1)
  expect_identical(out$missing, rep(NA_real_, 5))
  without_se <- dorvane:::pairs_chunk(d, NULL, function(w1, w2, se) list(x = if (is.null(se)) w1 else -w1))
  expect_identical(dorvane:::fill_by_chunks(5, 4, "x", without_se)$x, d$w1)
  expect_identical(dorvane:::fill_by_chunks(0, 4, "x", without_se), list(x = double(0)))
})
