# Shared by the R benchmark scripts: the data, the parameters, and the
# same formulas in plain vectorised R and through mvtnorm::dmvnorm.
#
# Orientation: v11 and s11 are the variances of w1 throughout. The
# likelihood routine takes its w2 argument as the first coordinate, so the
# raw .C calls below pass w1 as its w2 (and the packed V and Sigma as is).

bench_par <- c(p = 0.1, v11 = 2, rho = 0.3, v22 = 1.5)
bench_sigma <- c(1, 0.2, 1.3)

par_vprior <- function(par) {
  c(par[[2]], par[[3]] * sqrt(par[[2]] * par[[4]]), par[[4]])
}
packed_matrix <- function(m) matrix(c(m[1], m[2], m[2], m[3]), 2, 2)

simulate_pairs <- function(n, par = bench_par, sigma = bench_sigma, seed = 20261221) {
  d <- dorvane::dorvane_simulate(n, par[["p"]], par_vprior(par), sigma, seed = seed)
  list(w1 = d$w1, w2 = d$w2)
}

# --- raw .C calls, as a user of the module would write them ---------------
c_negloglik <- function(par, sigma, w1, w2, naok = FALSE) {
  .C("Cdorvnegloglik",
    par = as.double(par), sigma = as.double(sigma), w1 = w2, w2 = w1,
    n = length(w1), value = double(1), NAOK = naok, PACKAGE = "dorvane"
  )$value
}
c_odds <- function(w1, w2, vprior, sigma, p, naok = FALSE) {
  n <- length(w1)
  res <- .C("Cdorvcalcodds",
    n = n, w1 = w1, w2 = w2, vprior = as.double(vprior),
    sigma = as.double(sigma), pprior = as.double(p), prob = double(n),
    odds = double(n), NAOK = naok, PACKAGE = "dorvane"
  )
  list(prob = res$prob, odds = res$odds)
}
c_postmean <- function(w1, w2, vprior, sigma, weight, naok = FALSE) {
  n <- length(w1)
  res <- .C("Cpostmean",
    n = n, w1 = w1, w2 = w2, vprior = as.double(vprior),
    sigma = as.double(sigma), weight = weight, mean1 = double(n),
    mean2 = double(n), NAOK = naok, PACKAGE = "dorvane"
  )
  cbind(mean1 = res$mean1, mean2 = res$mean2)
}

# --- the same formulas in vectorised base R --------------------------------
inverse_packed <- function(m) {
  d <- m[1] * m[3] - m[2] * m[2]
  c(m[3] / d, -m[2] / d, m[1] / d, d)
}
r_negloglik <- function(par, sigma, w1, w2) {
  p <- par[[1]]
  t <- par_vprior(par) + sigma
  it <- inverse_packed(t)
  is <- inverse_packed(sigma)
  a <- w1 * w1
  b <- w1 * w2
  c <- w2 * w2
  f1 <- exp(-0.5 * (it[1] * a + 2 * it[2] * b + it[3] * c)) / (2 * pi * sqrt(it[4]))
  f0 <- exp(-0.5 * (is[1] * a + 2 * is[2] * b + is[3] * c)) / (2 * pi * sqrt(is[4]))
  -sum(log((1 - p) * f0 + p * f1))
}
r_odds <- function(w1, w2, vprior, sigma, p) {
  is <- inverse_packed(sigma)
  it <- inverse_packed(vprior + sigma)
  q <- (is[1] - it[1]) * w1 * w1 + 2 * (is[2] - it[2]) * w1 * w2 +
    (is[3] - it[3]) * w2 * w2
  odds <- exp(0.5 * pmin(q, 1400)) * (sqrt(is[4] / it[4]) * (p / (1 - p)))
  list(prob = odds / (odds + 1), odds = odds)
}
r_postmean <- function(w1, w2, vprior, sigma, weight) {
  g <- inverse_packed(sigma)
  h <- inverse_packed(vprior)[1:3] + g[1:3]
  r <- inverse_packed(h)
  k11 <- r[1] * g[1] + r[2] * g[2]
  k12 <- r[1] * g[2] + r[2] * g[3]
  k21 <- r[2] * g[1] + r[3] * g[2]
  k22 <- r[2] * g[2] + r[3] * g[3]
  cbind(mean1 = (w1 * k11 + w2 * k12) * weight, mean2 = (w1 * k21 + w2 * k22) * weight)
}

# --- through mvtnorm::dmvnorm ----------------------------------------------
mvt_negloglik <- function(par, sigma, x) {
  p <- par[[1]]
  f1 <- mvtnorm::dmvnorm(x, sigma = packed_matrix(par_vprior(par) + sigma))
  f0 <- mvtnorm::dmvnorm(x, sigma = packed_matrix(sigma))
  -sum(log((1 - p) * f0 + p * f1))
}
mvt_odds <- function(x, vprior, sigma, p) {
  odds <- p * mvtnorm::dmvnorm(x, sigma = packed_matrix(vprior + sigma)) /
    ((1 - p) * mvtnorm::dmvnorm(x, sigma = packed_matrix(sigma)))
  list(prob = odds / (odds + 1), odds = odds)
}

# Median time of each expression over `rounds` rounds of bench::mark, so a
# burst of load on the shared machine spreads over all the expressions
# instead of landing on one of them.
mark_rounds <- function(exprs, rounds = 3, min_iterations = 5, env = parent.frame()) {
  times <- vector("list", length(exprs))
  mem <- numeric(length(exprs))
  gcs <- numeric(length(exprs))
  for (round in seq_len(rounds)) {
    for (i in sample(seq_along(exprs))) {
      m <- bench::mark(exprs = exprs[i], env = env, check = FALSE,
        min_iterations = min_iterations, max_iterations = 200, min_time = 0.2,
        filter_gc = FALSE)
      times[[i]] <- c(times[[i]], as.numeric(m$time[[1]]))
      mem[i] <- as.numeric(m$mem_alloc)
      gcs[i] <- gcs[i] + m$n_gc
    }
  }
  data.frame(
    expression = names(exprs),
    median_s = vapply(times, median, 0),
    iterations = lengths(times),
    mem_alloc = mem,
    gc_per_iteration = gcs / lengths(times)
  )
}

fmt_bytes <- function(x) format(structure(x, class = "bench_bytes"))
fmt_time <- function(s) format(bench::as_bench_time(s))
fmt_n <- function(n) sprintf("10^%d", round(log10(n)))
