# Posterior summaries against numerical integration over the signal on a
# grid, written without the closed-form posterior.

posterior_by_grid <- function(w, p, vprior, sigma, half_width = 14, cells = 1400) {
  h <- 2 * half_width / cells
  mid <- seq(-half_width + h / 2, half_width - h / 2, by = h) # 0 is a cell edge
  grid <- as.matrix(expand.grid(t1 = mid, t2 = mid))
  slab <- mvtnorm::dmvnorm(grid, sigma = packed_to_matrix(vprior)) *
    mvtnorm::dmvnorm(sweep(-grid, 2, w, "+"), sigma = packed_to_matrix(sigma)) * h^2
  spike <- (1 - p) * mvtnorm::dmvnorm(w, sigma = packed_to_matrix(sigma))
  total <- spike + p * sum(slab)
  wt <- p * slab / total # posterior mass of each cell
  prob <- sum(wt)
  row <- c(prob = prob, odds = prob / (1 - prob))
  for (j in 1:2) {
    t <- grid[, j]
    m <- sum(wt * t)
    row[paste0("mean", j)] <- m
    row[paste0("sd", j)] <- sqrt(sum(wt * t * t) - m * m)
    row[paste0("lfsr", j)] <- (1 - prob) + min(sum(wt[t > 0]), sum(wt[t < 0]))
  }
  row
}

test_that("posterior summaries agree with integration over the signal", {
  skip_if_not_installed("mvtnorm")
  p <- 0.25
  vprior <- c(4, 1.2, 1)
  sigma <- c(1, 0.3, 1.5)
  obs <- rbind(c(0, 0), c(1.5, -0.5), c(-3, -2), c(4, 1), c(0.3, 2.5), c(-1, 0.4))
  got <- dorvane:::posterior_table(list(w1 = obs[, 1], w2 = obs[, 2]), p, vprior, sigma)
  want <- t(apply(obs, 1, posterior_by_grid, p = p, vprior = vprior, sigma = sigma))
  # The sign probabilities integrate over a half-plane, where the midpoint
  # rule is only second order; everything else converges much faster.
  for (col in colnames(want)) {
    tol <- if (startsWith(col, "lfsr")) 1e-4 else 1e-6
    expect_equal(got[[col]], unname(want[, col]), tolerance = tol, info = col)
  }
  expect_equal(got$lfdr, 1 - got$prob, tolerance = 1e-14)
  # A mean of exactly zero: either sign is equally likely given signal.
  expect_identical(got$mean1[1], 0)
  expect_equal(got$lfsr1[1], got$lfdr[1] + got$prob[1] / 2, tolerance = 1e-15)
})

test_that("predict, dorvane_posterior and the low-level functions agree", {
  sigma <- c(1, 0.3, 1.5)
  d <- read.csv(system.file("extdata", "pairs.csv", package = "dorvane"))
  fit <- dorvane_fit(d, sigma = sigma)
  post <- predict(fit)
  expect_named(post, c("prob", "odds", "mean1", "mean2", "lfdr", "sd1", "sd2", "lfsr1", "lfsr2"))
  expect_identical(nrow(post), nrow(d))
  expect_identical(dorvane_posterior(fit, d$w1, d$w2), post)
  expect_identical(predict(fit, newdata = as.matrix(d)), post)
  v <- fit$vprior
  odds <- dorvane_odds(d$w1, d$w2, v, sigma, coef(fit)[["p"]])
  # The table runs the routines in standard units: the same to rounding.
  expect_equal(post[c("prob", "odds")], odds, tolerance = 1e-13)
  means <- dorvane_postmean(d$w1, d$w2, v, sigma, odds$prob)
  expect_equal(as.matrix(post[c("mean1", "mean2")]), means, tolerance = 1e-13)
  expect_true(all(post$lfsr1 >= post$lfdr & post$lfsr1 <= 1))
  # New data with a missing value keep their row, as NaN.
  new <- dorvane_posterior(fit, c(1, NA), c(0, 2))
  expect_true(all(is.finite(unlist(new[1, ]))))
  expect_true(all(is.na(unlist(new[2, ]))))
})

test_that("the plot draws on a headless device", {
  d <- read.csv(system.file("extdata", "pairs.csv", package = "dorvane"))
  fit <- dorvane_fit(d, sigma = c(1, 0.3, 1.5))
  file <- tempfile(fileext = ".pdf")
  grDevices::pdf(file)
  expect_identical(plot(fit, max_points = 500), fit)
  grDevices::dev.off()
  expect_gt(file.size(file), 1000)
})
