# Fits p and V by maximum likelihood to a simulated data set with optim over
# the compiled likelihood, and prints the true and fitted values.
library(dorvane)

set.seed(20261221)
n <- 20000L
truth <- c(p = 0.15, v11 = 4, rho = 0.6, v22 = 2)
sigma <- c(1, 0.3, 1.5) # noise covariance (s11, s12, s22)

# Simulate pairs whose first coordinate has variance v11 (signal) + s11 (noise).
v12 <- truth[["rho"]] * sqrt(truth[["v11"]] * truth[["v22"]])
chol_v <- chol(matrix(c(truth[["v11"]], v12, v12, truth[["v22"]]), 2))
chol_s <- chol(matrix(c(sigma[1], sigma[2], sigma[2], sigma[3]), 2))
signal <- (matrix(rnorm(2 * n), n) %*% chol_v) * (runif(n) < truth[["p"]])
w <- signal + matrix(rnorm(2 * n), n) %*% chol_s
first <- w[, 1]
second <- w[, 2]

# The likelihood routine treats its fourth argument as the first coordinate.
negloglik <- function(par) {
  .C("Cdorvnegloglik",
    par = par, sigma = sigma, w1 = second, w2 = first, n = length(first),
    value = double(1), PACKAGE = "dorvane"
  )$value
}

start <- c(0.5, var(first) / 2, 0, var(second) / 2)
fit <- optim(start, negloglik,
  method = "L-BFGS-B",
  lower = c(1e-6, 1e-6, -0.999, 1e-6), upper = c(1 - 1e-6, Inf, 0.999, Inf)
)

cat(sprintf("dorvane demo: n = %d simulated pairs, optim %s after %d evaluations\n",
  n, if (fit$convergence == 0) "converged" else "did NOT converge",
  fit$counts[["function"]]))
print(rbind(true = truth, fitted = setNames(fit$par, names(truth))), digits = 4)
cat(sprintf("negative log-likelihood: %.4f at the fit, %.4f at the truth\n",
  fit$value, negloglik(unname(truth))))
