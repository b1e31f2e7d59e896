# Conversions between the forms a covariance takes: packed triples (m11,
# m12, m22), 2 x 2 matrices, and the normal prior's V from its parameter
# vector (p, v11, rho, v22). Parameters and theta: normal-parameters.R.

packed <- function(m) c(m[1, 1], m[1, 2], m[2, 2])

packed_matrix <- function(m) {
  matrix(m[c(1, 2, 2, 3)], 2, 2, dimnames = list(c("w1", "w2"), c("w1", "w2")))
}

# The covariance's correlation, with each variance's root taken
# alone so that no product of variances overflows or underflows.
packed_cor <- function(m) m[2] / sqrt(m[1]) / sqrt(m[3])

# (p, v11, rho, v22) to the packed prior covariance, as the likelihood
# routine forms it: v12 = sqrt(v11 * v22) * rho.
par_to_vprior <- function(par) {
  c(par[2], sqrt(par[2] * par[4]) * par[3], par[4])
}
