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

# Effects of every kind the two conditions' questions tell apart, in the
# estimates' units, with per-pair standard errors (the same median in both
# coordinates): `kind` null, only1, only2, shared (correlated, unequal)
# or equal (exactly theta1 = theta2).
condition_kinds_data <- function(n, seed, shares = c(null = 0.6, only1 = 0.1, only2 = 0.1, shared = 0.1, equal = 0.1),
                                 effect_sd = 4) {
  set.seed(seed)
  kind <- sample(names(shares), n, TRUE, shares)
  a <- stats::rnorm(n, 0, effect_sd)
  b <- stats::rnorm(n, 0, effect_sd)
  th1 <- ifelse(kind %in% c("only1", "shared", "equal"), a, 0)
  th2 <- ifelse(kind == "only2", b, ifelse(kind == "shared", 0.5 * a + sqrt(0.75) * b, ifelse(kind == "equal", a, 0)))
  se1 <- stats::runif(n, 0.5, 1.5)
  se2 <- stats::runif(n, 0.5, 1.5)
  list(est = data.frame(b1 = th1 + se1 * stats::rnorm(n), b2 = th2 + se2 * stats::rnorm(n), se1 = se1, se2 = se2),
    th1 = th1, th2 = th2, kind = kind)
}

# The same estimates under a user's names for two tissues.
tissues_data <- function(n, seed, effect_sd = 5) {
  sim <- condition_kinds_data(n, seed = seed, effect_sd = effect_sd)$est
  data.frame(beta_liver = sim$b1, se_liver = sim$se1, beta_muscle = sim$b2, se_muscle = sim$se2)
}

# A fit to them with the names given (noise correlation 0).
tissues_fit <- function(tissues) {
  dorvane_fit(data = tissues, w1 = "beta_liver", w2 = "beta_muscle", se1 = "se_liver", se2 = "se_muscle", cor = 0)
}
