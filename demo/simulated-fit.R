# Fits p and V to a simulated data set and prints the true and fitted
# values with their standard errors and profile-likelihood intervals.
library(dorvane)

truth <- c(p = 0.15, v11 = 4, rho = 0.6, v22 = 2)
sigma <- c(1, 0.3, 1.5) # noise covariance (s11, s12, s22); s11 belongs to w1
v12 <- truth[["rho"]] * sqrt(truth[["v11"]] * truth[["v22"]])
d <- dorvane_simulate(20000L, truth[["p"]], c(truth[["v11"]], v12, truth[["v22"]]), sigma,
  seed = 20261221)

fit <- dorvane_fit(d, sigma = sigma, prior = "normal")
est <- summary(fit)$coefficients
print(cbind(true = truth, est, confint(fit)), digits = 4)
cat(sprintf("log-likelihood %.4f at the fit, %.4f at the truth\n",
  fit$loglik, -dorvane_negloglik(truth, sigma, d$w1, d$w2)))
