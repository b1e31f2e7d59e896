# Progress of work on more than 10^7 pairs, through progressr.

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
