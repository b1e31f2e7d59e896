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

# The odds and the posterior-mean routines take the pairs, V and Sigma,
# then one more input and two outputs of n, given by name in `...`.
module_pair_call <- function(routine, w1, w2, vprior, sigma, ...) {
  .C(routine,
    n = as.integer(length(w1)), w1 = w1, w2 = w2, vprior = vprior, sigma = sigma, ...,
    NAOK = TRUE, PACKAGE = "dorvane"
  )
}

module_odds <- function(w1, w2, vprior, sigma, p) {
  n <- length(w1)
  module_pair_call("Cdorvcalcodds", w1, w2, vprior, sigma,
    pprior = p, prob = double(n), odds = double(n))[c("prob", "odds")]
}

module_postmean <- function(w1, w2, vprior, sigma, weight) {
  n <- length(w1)
  module_pair_call("Cpostmean", w1, w2, vprior, sigma,
    weight = weight, mean1 = double(n), mean2 = double(n))[c("mean1", "mean2")]
}
