# The data of the speed benchmarks (speed.R, speed-versus.R, collector.R).
# draw(): signals 40 % shared, 30 % only in w1, 30 % only in w2, p = 0.1,
# noise correlation 0.3, the noise scaled by se1, se2. speed_data(): at
# n = 20,000 pairs, `one_sigma`, pairs with Sigma = [[1, .3], [.3, 1]],
# and `per_pair`, estimates with per-pair standard errors from 0.1 to 3.
draw <- function(n, seed, se1 = 1, se2 = 1) {
  set.seed(seed)
  kind <- sample(0:3, n, TRUE, c(0.9, 0.03, 0.03, 0.04))
  x1 <- 3 * stats::rnorm(n)
  x2 <- 0.9 * x1 + 3 * sqrt(0.19) * stats::rnorm(n)
  th1 <- ifelse(kind %in% c(1, 3), x1, 0)
  th2 <- ifelse(kind == 2, 3 * stats::rnorm(n), ifelse(kind == 3, x2, 0))
  e1 <- stats::rnorm(n)
  e2 <- 0.3 * e1 + sqrt(0.91) * stats::rnorm(n)
  list(w1 = th1 + se1 * e1, w2 = th2 + se2 * e2)
}

speed_data <- function(n = 20000) {
  one_sigma <- draw(n, 20261221)
  set.seed(3)
  se1 <- exp(stats::runif(n, log(0.1), log(3)))
  se2 <- exp(stats::runif(n, log(0.1), log(3)))
  e <- draw(n, 2, se1, se2)
  list(one_sigma = one_sigma, per_pair = data.frame(b1 = e$w1, b2 = e$w2, se1 = se1, se2 = se2))
}
