# The vectorised R passes the compiled ones replaced, kept as the
# reference they are tested against: one component at a time over all the
# pairs, with the closed forms of marginal_covariance().

reference_logdens <- function(md, comp, k) {
  m <- get("marginal_covariance", envir = asNamespace("dorvane"))(md, comp, k)
  resid <- md$z2 - (m$m12 / m$m11) * md$z1
  quad <- md$z1 * md$z1 / m$m11 + resid * resid * m$m11 / m$det
  -log(2 * pi) - 0.5 * log(m$det) - 0.5 * quad
}

reference_loglik_matrix <- function(md, comp, extra = 0L) {
  out <- matrix(0, md$n + extra, nrow(comp))
  for (k in seq_len(nrow(comp))) out[seq_len(md$n), k] <- reference_logdens(md, comp, k)
  out
}

reference_row_logsumexp <- function(x) {
  top <- get("row_max", envir = asNamespace("dorvane"))(x)
  top[!is.finite(top) & top < 0] <- 0
  top + log(rowSums(exp(x - top)))
}

reference_log_marginal <- function(md, comp, log_pi) {
  reference_row_logsumexp(sweep(reference_loglik_matrix(md, comp), 2L, log_pi, `+`))
}
