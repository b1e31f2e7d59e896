# Fits p and V by maximum likelihood to a simulated data set and prints the
# true and fitted values with their standard errors.
library(dorvane)

set.seed(20261221)
n <- 20000L
truth <- c(p = 0.15, v11 = 4, rho = 0.6, v22 = 2)
sigma <- c(1, 0.3, 1.5) # noise covariance (s11, s12, s22); s11 belongs to w1

v12 <- truth[["rho"]] * sqrt(truth[["v11"]] * truth[["v22"]])
chol_v <- chol(matrix(c(truth[["v11"]], v12, v12, truth[["v22"]]), 2))
chol_s <- chol(matrix(c(sigma[1], sigma[2], sigma[2], sigma[3]), 2))
signal <- (matrix(rnorm(2 * n), n) %*% chol_v) * (runif(n) < truth[["p"]])
w <- signal + matrix(rnorm(2 * n), n) %*% chol_s

fit <- dorvane_fit(w, sigma = sigma)
est <- summary(fit)$coefficients
print(cbind(true = truth, est), digits = 4)
cat(sprintf("log-likelihood %.4f at the fit, %.4f at the truth\n",
  fit$loglik, -dorvane_negloglik(truth, sigma, w[, 1], w[, 2])))
