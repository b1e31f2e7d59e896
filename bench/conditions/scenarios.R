# The scenarios of the two conditions' studies (study.R, shapes.R): truths
# the default prior does not assume. Sourced by setup.R, with `n`, the
# pairs per data set, defined.

# Effects per kind of pair: null, only 1, only 2, shared (correlated,
# unequal), equal (exactly theta1 = theta2). `draw(m)` gives m effect
# sizes in the estimates' units.
scenarios <- list(
  mixed = list(shares = c(null = 0.7, only1 = 0.08, only2 = 0.07, shared = 0.08, equal = 0.07),
    draw = function(m) rnorm(m, 0, 3), se = function(m) runif(m, 0.5, 1.5), se_error = 1),
  heavy = list(shares = c(null = 0.7, only1 = 0.08, only2 = 0.07, shared = 0.08, equal = 0.07),
    draw = function(m) 1.5 * rt(m, 3), se = function(m) rgamma(m, 4, 4), se_error = 1),
  mostly_equal = list(shares = c(null = 0.75, only1 = 0.05, only2 = 0, shared = 0.03, equal = 0.17),
    draw = function(m) rnorm(m, 0, 3), se = function(m) runif(m, 0.5, 1.5), se_error = 1),
  no_effect2 = list(shares = c(null = 0.8, only1 = 0.2, only2 = 0, shared = 0, equal = 0),
    draw = function(m) 1.5 * rt(m, 3), se = function(m) runif(m, 0.5, 1.5), se_error = 1),
  wrong_se = list(shares = c(null = 0.7, only1 = 0.08, only2 = 0.07, shared = 0.08, equal = 0.07),
    draw = function(m) 1.5 * rt(m, 3), se = function(m) runif(m, 0.5, 1.5), se_error = 1.15)
)

simulate_truth <- function(sc) {
  kind <- sample(names(sc$shares), n, TRUE, sc$shares)
  a <- sc$draw(n)
  b <- sc$draw(n)
  # Shared effects: correlated 0.5, of unequal sizes.
  theta1 <- ifelse(kind %in% c("only1", "shared", "equal"), a, 0)
  theta2 <- ifelse(kind == "only2", b, ifelse(kind == "shared", 0.5 * a + sqrt(0.75) * b,
    ifelse(kind == "equal", a, 0)))
  se1 <- sc$se(n)
  se2 <- sc$se(n)
  # The reported standard errors are the true ones divided by se_error.
  est <- data.frame(b1 = theta1 + rnorm(n) * se1 * sc$se_error, b2 = theta2 + rnorm(n) * se2 * sc$se_error,
    se1 = se1, se2 = se2)
  list(est = est, theta1 = theta1, theta2 = theta2)
}
