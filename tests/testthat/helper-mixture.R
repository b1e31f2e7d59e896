# Data for the mixture's tests.

# Signals 40 % shared (rho 0.9), 30 % only in w1, 30 % only in w2, p = 0.1.
three_part_data <- function(n, seed, r = 0) {
  set.seed(seed)
  kind <- sample(0:3, n, TRUE, c(0.9, 0.03, 0.03, 0.04))
  x1 <- 3 * stats::rnorm(n)
  x2 <- 3 * (0.9 * x1 / 3 + sqrt(1 - 0.81) * stats::rnorm(n))
  th1 <- ifelse(kind %in% c(1, 3), x1, 0)
  th2 <- ifelse(kind == 2, 3 * stats::rnorm(n), ifelse(kind == 3, x2, 0))
  e1 <- stats::rnorm(n)
  e2 <- r * e1 + sqrt(1 - r * r) * stats::rnorm(n)
  list(b1 = th1 + e1, b2 = th2 + e2, th1 = th1, th2 = th2)
}

# Per-pair standard errors log-uniform from 0.1 to 3 (30-fold), one pair
# of vectors of n.
log_uniform_ses <- function(n) {
  se1 <- exp(stats::runif(n, log(0.1), log(3)))
  se2 <- exp(stats::runif(n, log(0.1), log(3)))
  list(se1 = se1, se2 = se2)
}
