# Direct .C calls into the installed module, with every vector at the length
# the routine reads or writes.

c_negloglik <- function(par, sigma, w1, w2) {
  .C("Cdorvnegloglik",
    par = as.double(par), sigma = as.double(sigma),
    w1 = as.double(w1), w2 = as.double(w2), n = length(w1),
    value = double(1), NAOK = TRUE, PACKAGE = "dorvane"
  )$value
}

c_calcodds <- function(w1, w2, vprior, sigma, p) {
  res <- .C("Cdorvcalcodds",
    n = length(w1), w1 = as.double(w1), w2 = as.double(w2),
    vprior = as.double(vprior), sigma = as.double(sigma),
    pprior = as.double(p), prob = double(length(w1)),
    odds = double(length(w1)), NAOK = TRUE, PACKAGE = "dorvane"
  )
  data.frame(prob = res$prob, odds = res$odds)
}

c_postmean <- function(w1, w2, vprior, sigma, weight) {
  n <- length(w1)
  res <- .C("Cpostmean",
    n = n, w1 = as.double(w1), w2 = as.double(w2),
    vprior = as.double(vprior), sigma = as.double(sigma),
    weight = as.double(rep_len(weight, n)), mean1 = double(n),
    mean2 = double(n), NAOK = TRUE, PACKAGE = "dorvane"
  )
  cbind(mean1 = res$mean1, mean2 = res$mean2)
}

packed_to_matrix <- function(m) matrix(c(m[1], m[2], m[2], m[3]), 2, 2)

# Correlated pairs: a fraction p carry N(0, V) signal, all carry N(0, S)
# noise, drawn by the package's own simulator.
simulate_pairs <- function(n, p, vprior, sigma, seed) {
  d <- dorvane::dorvane_simulate(n, p, vprior, sigma, seed = seed)
  list(w1 = d$w1, w2 = d$w2)
}
`%||%` <- function(a, b) if (is.null(a)) b else a
