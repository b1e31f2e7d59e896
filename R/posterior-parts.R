# Each pair's posterior as a mixture of bivariate normals, point masses
# included (a component with zero variance in a coordinate puts it at
# its mean, which is zero), in the effects' own units: the family's
# posterior_parts() (see prior-family.R). From it, exact quantiles of each
# coordinate (credible intervals) and posterior draws, chunk by chunk.

# f(parts, rows) for each chunk of the pairs d (with their standard
# errors se, if any), the chunks' results in order.
map_posterior_parts <- function(d, fit, se, f) {
  family <- fit_family(fit)
  if (is.null(family$posterior_parts)) {
    stop_arg("fit", "is a fit with the ", family$name, " prior, which gives no posterior distribution per pair")
  }
  model <- family$posterior_model(fit)
  results <- list()
  parts_of <- pairs_chunk(d, se, function(w1, w2, se) family$posterior_parts(w1, w2, model, se))
  for_each_chunk(length(d$w1), fit$control$chunk_size, function(rows) {
    results[[length(results) + 1L]] <<- f(parts_of(rows), rows)
  }, garbage = 10)
  results
}

# Quantiles `p` (one level for all pairs) of coordinate j's posterior,
# the smallest x with F(x) >= p for the mixture CDF
#   F(x) = sum_k w_k Phi((x - m_k) / s_k) + (point masses at or below x).
# Every point mass is at zero: where F jumps across p there, the quantile
# is exactly 0. Elsewhere F is continuous and increasing near the root,
# which is bracketed by the components' means -+ 12 sds and found by
# Newton's method on F kept inside the bracket (bisection where a step
# would leave it), vectorised over the pairs, until a step or the
# bracket is within 1e-15 of the posterior's scale.
coordinate_quantile <- function(parts, j, p) {
  w <- parts$weight
  m <- parts[[paste0("mean", j)]]
  s <- sqrt(parts[[paste0("var", j)]])
  n <- nrow(w)
  # Components that carry no weight for any pair of the chunk drop out.
  keep <- which(colSums(w) > 0)
  w <- w[, keep, drop = FALSE]
  m <- m[, keep, drop = FALSE]
  s <- s[, keep, drop = FALSE]
  spread <- s > 0
  mass <- rowSums(w * !spread)
  # The continuous part's CDF and density at x, for the pairs `rows`.
  continuous <- function(x, rows) {
    sd <- s[rows, , drop = FALSE]
    z <- (x - m[rows, , drop = FALSE]) / sd
    flat <- !spread[rows, , drop = FALSE]
    z[flat] <- -Inf
    sd[flat] <- 1
    wr <- w[rows, , drop = FALSE]
    list(cdf = rowSums(wr * stats::pnorm(z)), density = rowSums(wr * stats::dnorm(z) / sd))
  }
  below_zero <- continuous(0, seq_len(n))$cdf
  out <- double(n)
  at_zero <- mass > 0 & below_zero < p & below_zero + mass >= p
  todo <- which(!at_zero)
  if (!length(todo)) return(out)
  lo <- double(length(todo))
  hi <- double(length(todo))
  for (k in seq_along(keep)) {
    lo <- pmin(lo, (m[, k] - 12 * s[, k])[todo])
    hi <- pmax(hi, (m[, k] + 12 * s[, k])[todo])
  }
  tol <- 1e-15 * pmax(abs(lo), abs(hi))
  # From the normal with the posterior's mean and sd.
  mean <- rowSums(w * m)[todo]
  sd <- sqrt(pmax(rowSums(w * (s * s + m * m))[todo] - mean * mean, 0))
  x <- pmin(pmax(mean + sd * stats::qnorm(p), lo), hi)
  active <- seq_along(todo)
  for (iter in seq_len(200L)) {
    if (!length(active)) break
    rows <- todo[active]
    xa <- x[active]
    at <- continuous(xa, rows)
    excess <- at$cdf + mass[rows] * (xa >= 0) - p
    up <- excess >= 0
    hi[active[up]] <- xa[up]
    lo[active[!up]] <- xa[!up]
    step <- xa - excess / at$density
    inside <- is.finite(step) & step > lo[active] & step < hi[active]
    step[!inside] <- (lo[active][!inside] + hi[active][!inside]) / 2
    x[active] <- step
    done <- abs(step - xa) <= tol[active] | hi[active] - lo[active] <= tol[active]
    active <- active[!done]
  }
  out[todo] <- x
  out
}

# Lower and upper bounds of the equal-tailed credible intervals at
# `level`, both coordinates, for the pairs d.
credible_intervals <- function(d, fit, se, level) {
  tail <- (1 - level) / 2
  parts <- map_posterior_parts(d, fit, se, function(parts, idx) {
    list(lower1 = coordinate_quantile(parts, 1, tail), upper1 = coordinate_quantile(parts, 1, 1 - tail),
      lower2 = coordinate_quantile(parts, 2, tail), upper2 = coordinate_quantile(parts, 2, 1 - tail))
  })
  cols <- c("lower1", "upper1", "lower2", "upper2")
  stats::setNames(lapply(cols, function(col) unlist(lapply(parts, `[[`, col), use.names = FALSE)), cols)
}

# `ndraws` draws of each pair's effects from its posterior: a component
# by its posterior weight, then the component's bivariate normal (exact
# zeros where it has no variance, on its line where it has rank one).
draw_from_parts <- function(parts, ndraws) {
  w <- parts$weight
  n <- nrow(w)
  K <- ncol(w)
  u <- matrix(stats::runif(n * ndraws), n, ndraws)
  cum <- w[, 1]
  k <- matrix(1L, n, ndraws)
  for (j in seq_len(K)[-1L]) {
    k <- k + (u > cum)
    cum <- cum + w[, j]
  }
  # Rounding may leave the last cumulative weight a little below 1.
  k[k > K] <- K
  at <- cbind(rep(seq_len(n), ndraws), as.vector(k))
  v1 <- parts$var1[at]
  c12 <- parts$cov12[at]
  sd1 <- sqrt(v1)
  slope <- ifelse(v1 > 0, c12 / sd1, 0)
  rest <- sqrt(pmax(parts$var2[at] - ifelse(v1 > 0, c12 * c12 / v1, 0), 0))
  e1 <- stats::rnorm(n * ndraws)
  e2 <- stats::rnorm(n * ndraws)
  list(theta1 = matrix(parts$mean1[at] + sd1 * e1, n, ndraws),
    theta2 = matrix(parts$mean2[at] + slope * e1 + rest * e2, n, ndraws))
}
