# Conversions between the forms a prior or covariance takes: packed
# triples (m11, m12, m22), 2 x 2 matrices, the parameter vector
# (p, v11, rho, v22) and the optimiser's unconstrained theta.

packed <- function(m) c(m[1, 1], m[1, 2], m[2, 2])

packed_matrix <- function(m) {
  matrix(m[c(1, 2, 2, 3)], 2, 2, dimnames = list(c("w1", "w2"), c("w1", "w2")))
}

# The optimiser works on theta = (logit p, log v11, atanh rho, log v22).
theta_to_par <- function(theta) {
  c(stats::plogis(theta[1]), exp(theta[2]), tanh(theta[3]), exp(theta[4]))
}

par_to_theta <- function(par) {
  c(stats::qlogis(par[1]), log(par[2]), atanh(par[3]), log(par[4]))
}

# d par / d theta, elementwise.
par_jacobian <- function(par) {
  c(par[1] * (1 - par[1]), par[2], 1 - par[3] * par[3], par[4])
}

# (p, v11, rho, v22) to the packed prior covariance, as the likelihood
# routine forms it: v12 = sqrt(v11 * v22) * rho.
par_to_vprior <- function(par) {
  c(par[2], sqrt(par[2] * par[4]) * par[3], par[4])
}
