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

# Rows `idx` of the data (a1, a2 only where they are per pair).
mixture_rows <- function(md, idx) {
  pick <- function(a) if (length(a) > 1L) a[idx] else a
  mixture_data(md$z1[idx], md$z2[idx], pick(md$a1), pick(md$a2), md$r, md$ref)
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

# log N(z; 0, M) of component k for every pair; `z1_squared` is z1 * z1,
# the same for every component.
component_logdens <- function(md, comp, k, z1_squared) {
  m <- marginal_covariance(md, comp, k)
  resid <- md$z2 - (m$m12 / m$m11) * md$z1
  quad <- z1_squared / m$m11 + resid * resid * m$m11 / m$det
  -log(2 * pi) - 0.5 * log(m$det) - 0.5 * quad
}

# The n x K matrix of log densities (z units) of the rows `idx`, computed
# in chunks of rows so the temporaries stay chunk-sized; `extra` rows of
# zeros are appended for the caller to fill (the penalty's pseudo-row).
mixture_loglik_matrix <- function(md, comp, idx = seq_len(md$n), extra = 0L, chunk_size = dorvane_control()$chunk_size) {
  n <- length(idx)
  K <- nrow(comp)
  out <- matrix(0, n + extra, K)
  for (j in seq_len(if (n) count_chunks(n, chunk_size) else 0)) {
    rows <- chunk_rows(j, n, chunk_size)
    part <- mixture_rows(md, idx[rows])
    z1_squared <- part$z1 * part$z1
    for (k in seq_len(K)) out[rows, k] <- component_logdens(part, comp, k, z1_squared)
  }
  out
}

# log sum exp of each row of a matrix of logs; rows whose entries are all
# -Inf give -Inf.
row_logsumexp <- function(x) {
  top <- row_max(x)
  finite <- is.finite(top)
  top[!finite & top < 0] <- 0
  top + log(rowSums(exp(x - top)))
}

# The largest entry of each row: its column found by max.col() (exact
# comparisons with ties.method "first"), the entry then read.
row_max <- function(x) {
  if (!ncol(x)) return(rep(-Inf, nrow(x)))
  x[cbind(seq_len(nrow(x)), max.col(x, ties.method = "first"))]
}
