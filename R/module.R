# The only place that calls the compiled routines. Callers have validated
# every argument: data vectors are doubles of one length n, covariances are
# packed triples (m11, m12, m22) in the R orientation, where m11 is always
# the variance of w1. NAOK = TRUE lets non-finite data through to the
# routines, which define what they give for them.

# The likelihood routine takes its fourth argument as the first coordinate
# (the one paired with s11 and v11) and its third as the second. Passing the
# R side's w1 fourth keeps v11 and s11 the variances of w1 here as in the
# other two routines.
module_negloglik <- function(par, sigma, w1, w2) {
  .C("Cdorvnegloglik",
    par = par, sigma = sigma, w1 = w2, w2 = w1, n = as.integer(length(w1)),
    value = double(1), NAOK = TRUE, PACKAGE = "dorvane"
  )$value
}

# The odds and the posterior-mean routines take the pairs, V, Sigma and
# one more input (the prior probability, or the weights), and fill two
# vectors of n: `outputs` names them.
module_pair_outputs <- function(routine, w1, w2, vprior, sigma, input, outputs) {
  n <- as.integer(length(w1))
  res <- .C(routine,
    n = n, w1 = w1, w2 = w2, vprior = vprior, sigma = sigma, input,
    double(n), double(n), NAOK = TRUE, PACKAGE = "dorvane"
  )
  stats::setNames(res[7:8], outputs)
}

module_odds <- function(w1, w2, vprior, sigma, p) {
  module_pair_outputs("Cdorvcalcodds", w1, w2, vprior, sigma, p, c("prob", "odds"))
}

module_postmean <- function(w1, w2, vprior, sigma, weight) {
  module_pair_outputs("Cpostmean", w1, w2, vprior, sigma, weight, c("mean1", "mean2"))
}
