# The posterior table behind predict(), dorvane_posterior() and plot().
#
# The routines run in standard units (each coordinate divided by its noise
# standard deviation), as in the fit, so the table is the same at any
# scale; means and standard deviations are scaled back. One posterior-mean
# call gives the mean given signal, m; the mixture mean is prob * m, which
# is bit for bit what the routine gives with prob as its weight (it applies
# the weight last, to the same sum).
posterior_table <- function(d, par, vprior, sigma) {
  units <- standard_units(sigma)
  s <- units$scale
  z1 <- d$w1 / s[1]
  z2 <- d$w2 / s[2]
  v <- c(vprior[1] / s[1] / s[1], vprior[2] / s[1] / s[2], vprior[3] / s[2] / s[2])
  odds <- module_odds(z1, z2, v, units$sigma, par[[1]])
  prob <- odds$prob
  given_signal <- module_postmean(z1, z2, v, units$sigma, rep_len(1, length(prob)))
  cond_var <- posterior_variances(v, units$sigma)
  lfdr <- 1 / (1 + odds$odds)
  sd_of <- function(m, c_jj) sqrt(prob * c_jj + prob * lfdr * m * m)
  lfsr_of <- function(m, c_jj) lfdr + prob * stats::pnorm(-abs(m) / sqrt(c_jj))
  m1 <- given_signal$mean1
  m2 <- given_signal$mean2
  data.frame(
    prob = prob,
    odds = odds$odds,
    mean1 = prob * m1 * s[1],
    mean2 = prob * m2 * s[2],
    lfdr = lfdr,
    sd1 = sd_of(m1, cond_var[1]) * s[1],
    sd2 = sd_of(m2, cond_var[2]) * s[2],
    lfsr1 = lfsr_of(m1, cond_var[1]),
    lfsr2 = lfsr_of(m2, cond_var[2])
  )
}

# The diagonal of the posterior covariance given signal,
# C = (V^-1 + Sigma^-1)^-1.
posterior_variances <- function(vprior, sigma) {
  diag(solve(solve(packed_matrix(vprior)) + solve(packed_matrix(sigma))))
}
