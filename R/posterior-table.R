# The posterior table behind predict(), dorvane_posterior() and plot().
#
# One posterior-mean call gives the mean given signal, m; the mixture mean
# is prob * m, which is bit for bit what the routine gives with prob as its
# weight (it applies the weight last, to the same sum).
posterior_table <- function(d, par, vprior, sigma) {
  odds <- module_odds(d$w1, d$w2, vprior, sigma, par[[1]])
  prob <- odds$prob
  given_signal <- module_postmean(d$w1, d$w2, vprior, sigma, rep_len(1, length(prob)))
  cond_var <- posterior_variances(vprior, sigma)
  lfdr <- 1 / (1 + odds$odds)
  sd_of <- function(m, c_jj) sqrt(prob * c_jj + prob * lfdr * m * m)
  lfsr_of <- function(m, c_jj) lfdr + prob * stats::pnorm(-abs(m) / sqrt(c_jj))
  data.frame(
    prob = prob,
    odds = odds$odds,
    mean1 = prob * given_signal$mean1,
    mean2 = prob * given_signal$mean2,
    lfdr = lfdr,
    sd1 = sd_of(given_signal$mean1, cond_var[1]),
    sd2 = sd_of(given_signal$mean2, cond_var[2]),
    lfsr1 = lfsr_of(given_signal$mean1, cond_var[1]),
    lfsr2 = lfsr_of(given_signal$mean2, cond_var[2])
  )
}

# The diagonal of the posterior covariance given signal,
# C = (V^-1 + Sigma^-1)^-1 = V - V (V + Sigma)^-1 V.
posterior_variances <- function(vprior, sigma) {
  v <- packed_matrix(vprior)
  diag(solve(solve(v) + solve(packed_matrix(sigma))))
}
