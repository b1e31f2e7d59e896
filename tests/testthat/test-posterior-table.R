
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
