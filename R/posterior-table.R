# The posterior table behind predict(), dorvane_posterior() and plot().
#
# The routines run in standard units (each coordinate divided by its noise
# standard deviation), as in the fit, so the table is the same at any
# scale; means and standard deviations are scaled back. The table is
# filled chunk by chunk, so the temporaries stay chunk-sized (and in cache)
# and memory stays near the data plus the table. One posterior-mean call
# gives the mean given signal, m; the mixture mean is prob * m, which is
# bit for bit what the routine gives with prob as its weight (it applies
# the weight last, to the same sum).

posterior_columns <- c("prob", "odds", "mean1", "mean2", "lfdr", "sd1", "sd2", "lfsr1", "lfsr2")

posterior_table <- function(d, par, vprior, sigma, chunk_size = default_chunk_size,
                            model = posterior_model(par, vprior, sigma)) {
  n <- length(d$w1)
  out <- lapply(stats::setNames(posterior_columns, posterior_columns), function(col) double(n))
  for (k in seq_len(if (n) count_chunks(n, chunk_size) else 0)) {
    idx <- chunk_rows(k, n, chunk_size)
    part <- posterior_chunk(d$w1[idx], d$w2[idx], model)
    for (col in posterior_columns) out[[col]][idx] <- part[[col]]
    collect_garbage(length(idx), vectors = 40)
  }
  structure(out, class = "data.frame", row.names = .set_row_names(n))
}

# What the chunks need, in standard units.
posterior_model <- function(par, vprior, sigma) {
  units <- standard_units(sigma)
  s <- units$scale
  v <- c(vprior[1] / s[1] / s[1], vprior[2] / s[1] / s[2], vprior[3] / s[2] / s[2])
  list(p = par[[1]], v = v, sigma = units$sigma, scale = s, cond_sd = sqrt(posterior_variances(v, units$sigma)))
}

# The table's columns for some rows only (each row is computed alone, so
# these are the bits of the whole table's rows).
posterior_rows <- function(d, rows, model, chunk_size = default_chunk_size) {
  posterior_table(list(w1 = d$w1[rows], w2 = d$w2[rows]), model = model, chunk_size = chunk_size)
}

# lfdr alone, for every pair: the odds routine only, as posterior_chunk()
# computes it.
lfdr_column <- function(d, model, chunk_size = default_chunk_size) {
  n <- length(d$w1)
  out <- double(n)
  s <- model$scale
  for (k in seq_len(if (n) count_chunks(n, chunk_size) else 0)) {
    idx <- chunk_rows(k, n, chunk_size)
    odds <- module_odds(d$w1[idx] / s[1], d$w2[idx] / s[2], model$v, model$sigma, model$p)$odds
    out[idx] <- 1 / (1 + odds)
    collect_garbage(length(idx), vectors = 8)
  }
  out
}

posterior_chunk <- function(w1, w2, model) {
  s <- model$scale
  z1 <- w1 / s[1]
  z2 <- w2 / s[2]
  odds <- module_odds(z1, z2, model$v, model$sigma, model$p)
  prob <- odds$prob
  given_signal <- module_postmean(z1, z2, model$v, model$sigma, rep_len(1, length(prob)))
  lfdr <- 1 / (1 + odds$odds)
  sd_of <- function(m, sd) sqrt(prob * (sd * sd) + prob * lfdr * m * m)
  lfsr_of <- function(m, sd) lfdr + prob * stats::pnorm(-abs(m) / sd)
  m1 <- given_signal$mean1
  m2 <- given_signal$mean2
  sd <- model$cond_sd
  list(
    prob = prob, odds = odds$odds,
    mean1 = prob * m1 * s[1], mean2 = prob * m2 * s[2],
    lfdr = lfdr,
    sd1 = sd_of(m1, sd[1]) * s[1], sd2 = sd_of(m2, sd[2]) * s[2],
    lfsr1 = lfsr_of(m1, sd[1]), lfsr2 = lfsr_of(m2, sd[2])
  )
}

# The diagonal of the posterior covariance given signal,
# C = (V^-1 + Sigma^-1)^-1.
posterior_variances <- function(vprior, sigma) {
  diag(solve(solve(packed_matrix(vprior)) + solve(packed_matrix(sigma))))
}
