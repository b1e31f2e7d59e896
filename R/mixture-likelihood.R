# The marginal density of each pair under each component, in the log
# domain.
#
# Pairs are held as z-scores z = b / se with noise correlation r, so each
# pair's noise covariance is R = [[1, r], [r, 1]], and a = ref / se per
# coordinate (one number each with one sigma, one per pair otherwise). A
# component U in reference units is A U A in a pair's z units,
# A = diag(a1, a2), and the pair's marginal is N(0, M) with M = A U A + R.
# Every quantity is a closed 2 x 2 form that stays exact for singular U:
#   det M = det(A U A) + det R + u11 + u22 - 2 r u12    (u of A U A)
# (for 2 x 2 matrices det(X + Y) = det X + det Y + x11 y22 + x22 y11 -
# 2 x12 y12), with det(A U A) = a1^2 a2^2 det U from the shape and
# det R = (1 - r)(1 + r), so no determinant is a difference of products;
# the quadratic form is a sum of squares (z1 and z2 given z1), so it
# neither cancels nor overflows at |z| of 100. No exponent is capped.

# The mixture's view of the data: z-scores, a = ref / se, the noise
# correlation and the reference scales (data units per reference unit).
# With `products`, the products of the a's that every component's
# covariance takes (scale_products()), computed once for the view rather
# than once per component; the whole data's view leaves them out (four
# more vectors of n with per-pair scales) and its chunks have them.
mixture_data <- function(z1, z2, a1, a2, r, ref, products = TRUE) {
  md <- list(z1 = z1, z2 = z2, a1 = a1, a2 = a2, r = r, ref = ref, n = length(z1))
  if (products) md$products <- scale_products(a1, a2)
  md
}

# a1^2, a1 a2, a2^2 and (a1 a2)^2: A U A = [[a1^2 u11, a1 a2 u12], [., a2^2
# u22]] with det(A U A) = (a1 a2)^2 det U.
scale_products <- function(a1, a2) {
  a12 <- a1 * a2
  list(a11 = a1 * a1, a12 = a12, a22 = a2 * a2, det = a12^2)
}

# The pairs of `idx` (all by default) without gross outliers: more than
# outlier_factor times the 99th percentile of its coordinate's sizes away
# from zero. What is fitted from the bulk's second moments, the data's own
# shape and the noise correlation, would otherwise be theirs: five pairs
# at 200-1000 among 20,000 gave a shape variances of 4e4 for effects of
# variance 4, and a noise correlation of -0.62 for a true 0.
outlier_factor <- 10

bulk_rows <- function(md, idx = seq_len(md$n)) {
  bulk <- function(z) abs(z) <= outlier_factor * stats::quantile(abs(z), 0.99, names = FALSE)
  idx[bulk(md$z1[idx]) & bulk(md$z2[idx])]
}

# Rows `idx` of the data (a1, a2 only where they are per pair).
mixture_rows <- function(md, idx, products = TRUE) {
  pick <- function(a) if (length(a) > 1L) a[idx] else a
  mixture_data(md$z1[idx], md$z2[idx], pick(md$a1), pick(md$a2), md$r, md$ref, products)
}

# The entries of A U A + R for component `k` of `comp`, with det M, per pair.
marginal_covariance <- function(md, comp, k) {
  a <- md$products %||% scale_products(md$a1, md$a2)
  r <- md$r
  u11 <- a$a11 * comp$u11[k]
  u12 <- a$a12 * comp$u12[k]
  u22 <- a$a22 * comp$u22[k]
  det_u <- a$det * comp$det_u[k]
  list(u11 = u11, u12 = u12, u22 = u22, det_u = det_u,
    m11 = 1 + u11, m12 = r + u12, det = det_u + (1 - r) * (1 + r) + u11 + u22 - 2 * r * u12)
}

# The passes over pairs by components run in the package's second shared
# library (src/passes/), with the arithmetic of marginal_covariance() and
# the log density -log(2 pi) - log(det M) / 2 - (z1^2 / m11 + (z2 - m12 /
# m11 z1)^2 m11 / det M) / 2, operation for operation, and sums in the
# order and precision of rowSums() and sum(). Its routines take the pairs
# (z1, z2, a1, a2, r) and the components as list(u11, u12, u22, det_u).

# The routines are called by their registered addresses: R CMD check takes
# a package's first library (the module) for its own and reports calls
# through the symbols of any other as calls into another package.
#' @useDynLib dorvane_passes, .registration = TRUE, .fixes = "C_"
NULL

# The components as the compiled routines take them (any table or list
# with these columns).
passes_components <- function(comp) {
  list(as.double(comp$u11), as.double(comp$u12), as.double(comp$u22), as.double(comp$det_u))
}

# The n x K matrix of log densities (z units) of the rows `idx`, with
# `extra` rows of zeros appended for the caller to fill (the penalty's
# pseudo-row).
mixture_loglik_matrix <- function(md, comp, idx = NULL, extra = 0L) {
  part <- if (is.null(idx)) md else mixture_rows(md, idx, products = FALSE)
  .Call(C_passes_log_densities$address, as.double(part$z1), as.double(part$z2), as.double(part$a1),
    as.double(part$a2), as.double(part$r), passes_components(comp), as.integer(extra))
}

# log sum_k pi_k N(z_i; 0, M_ik) of each pair (`per_pair`), or its sum
# over the pairs with, from the same pass, sum_i log N(z_i; 0, M_i1), the
# log-likelihood of the first component (the null) alone; `log_pi` the
# components' log weights.
mixture_log_marginal <- function(md, comp, log_pi, per_pair = FALSE) {
  .Call(C_passes_log_marginal$address, as.double(md$z1), as.double(md$z2), as.double(md$a1),
    as.double(md$a2), as.double(md$r), passes_components(comp), as.double(log_pi), per_pair)
}

# exp(x - top) and top, each row's largest entry (NaN where a row has
# one): the rows of a matrix of logs scaled in the log domain.
scale_rows <- function(x) .Call(C_passes_scale_rows$address, x)

# log sum exp of each row of a matrix of logs; rows whose entries are all
# -Inf give -Inf.
row_logsumexp <- function(x) .Call(C_passes_row_logsumexp$address, x)
