# Writes inst/extdata/pairs.csv, the example data set: 2,000 simulated pairs
# from the package's model with a known prior. Run from the repository root:
#   Rscript data-raw/make-pairs.R
#
# Truth: p = 0.2, v11 = 4, rho = 0.6, v22 = 1 (V = [[4, 1.2], [1.2, 1]]);
# noise Sigma = [[1, 0.3], [0.3, 1.5]] (s11 = 1, s12 = 0.3, s22 = 1.5).
# The two variances of V and of Sigma differ, so a fit that swapped the
# coordinates would show it. Seed 20261221, base R's default generators.
set.seed(20261221)
n <- 2000L
p <- 0.2
vprior <- matrix(c(4, 1.2, 1.2, 1), 2)
sigma <- matrix(c(1, 0.3, 0.3, 1.5), 2)

has_signal <- runif(n) < p
signal <- (matrix(rnorm(2 * n), n) %*% chol(vprior)) * has_signal
noise <- matrix(rnorm(2 * n), n) %*% chol(sigma)
w <- signif(signal + noise, 6)
write.csv(data.frame(w1 = w[, 1], w2 = w[, 2]), "inst/extdata/pairs.csv",
  row.names = FALSE)
