# The log-likelihood's exact gradient and Hessian in the optimiser's
# coordinates theta = (logit p, log v11, atanh rho, log v22), from the
# chunk totals of chunk_sums(), in standardised units.
#
# With f0, f1 the noise and signal-plus-noise densities, T = V + Sigma,
# G = T^-1, r_i = p f1 / ((1 - p) f0 + p f1) and q_i = r_i (1 - r_i):
#   dl/dtheta1    = sum(r - p),
#   d2l/dtheta1^2 = sum(q) - n p (1 - p) = (1 - 2p) sum(r - p) - sum((r - p)^2),
# and for the entries eta_k of T (t11, t12, t22, with dT/deta_k = D_k),
# writing g_k(w) = d log f1 / d eta_k = (b_k . a - c_k) / 2, where
# a = (w1^2, w1 w2, w2^2), B_k = G D_k G, b_k = (B11, 2 B12, B22) and
# c_k = tr(G D_k):
#   dl/deta_k            = sum(r g_k),
#   d2l/dtheta1 deta_k   = sum(q g_k),
#   d2l/deta_k deta_l    = sum(r d2 log f1) + sum(q g_k g_l), with
#   d2 log f1 / deta_k deta_l = tr(G D_l G D_k) / 2 - w' G D_l G D_k G w.
# The chain rule through t11 = v11 + s11, t12 = rho sqrt(v11 v22) + s12,
# t22 = v22 + s22 then gives theta2..4.

unit_directions <- list(
  matrix(c(1, 0, 0, 0), 2, 2),
  matrix(c(0, 1, 1, 0), 2, 2),
  matrix(c(0, 0, 0, 1), 2, 2)
)

# Loglik value, gradient and Hessian in theta at par, from the totals.
loglik_derivatives <- function(total, par, sigma, n) {
  p <- par[[1]]
  s_d <- total[["d"]]
  s_dd <- total[["dd"]]
  r_sum <- total[["r"]]
  q_sum <- total[["q"]]
  r_a <- total[c("r_a11", "r_a12", "r_a22")] # sum r a
  a_r <- matrix(r_a[c(1, 2, 2, 3)], 2, 2) # sum r w w'
  m2 <- total[c("q_a11", "q_a12", "q_a22")] # sum q a
  m4 <- matrix(0, 3, 3)
  m4[upper.tri(m4, diag = TRUE)] <- total[paste0("q_aa", c(11, 12, 22, 13, 23, 33))]
  m4 <- m4 + t(m4) - diag(diag(m4)) # sum q a a'

  vprior <- par_to_vprior(par)
  g <- solve(packed_matrix(vprior + sigma))
  b <- lapply(unit_directions, function(dk) {
    bk <- g %*% dk %*% g
    c(bk[1, 1], 2 * bk[1, 2], bk[2, 2])
  })
  c_k <- c(g[1, 1], 2 * g[1, 2], g[2, 2])

  grad_eta <- vapply(1:3, function(k) (sum(b[[k]] * r_a) - c_k[k] * r_sum) / 2, double(1))
  cross <- vapply(1:3, function(k) (sum(b[[k]] * m2) - c_k[k] * q_sum) / 2, double(1))
  h_eta <- matrix(0, 3, 3)
  for (k in 1:3) {
    for (l in k:3) {
      gdl_gdk <- g %*% unit_directions[[l]] %*% g %*% unit_directions[[k]]
      curvature <- sum(diag(gdl_gdk)) * r_sum / 2 - sum((gdl_gdk %*% g) * a_r)
      spread <- (sum(b[[k]] * (m4 %*% b[[l]])) - c_k[l] * sum(b[[k]] * m2) -
        c_k[k] * sum(b[[l]] * m2) + c_k[k] * c_k[l] * q_sum) / 4
      h_eta[k, l] <- h_eta[l, k] <- curvature + spread
    }
  }

  # eta = (t11, t12, t22) as functions of (log v11, atanh rho, log v22).
  v11 <- par[[2]]
  rho <- par[[3]]
  v22 <- par[[4]]
  v12 <- vprior[2]
  root <- sqrt(v11 * v22)
  slope <- (1 - rho * rho) * root # d t12 / d atanh rho
  jac <- rbind(c(v11, 0, 0), c(v12 / 2, slope, v12 / 2), c(0, 0, v22))
  second_t11 <- matrix(c(v11, 0, 0, 0, 0, 0, 0, 0, 0), 3, 3)
  second_t22 <- matrix(c(0, 0, 0, 0, 0, 0, 0, 0, v22), 3, 3)
  second_t12 <- matrix(c(
    v12 / 4, slope / 2, v12 / 4,
    slope / 2, -2 * rho * slope, slope / 2,
    v12 / 4, slope / 2, v12 / 4
  ), 3, 3)

  gradient <- c(s_d, crossprod(jac, grad_eta))
  hessian <- matrix(0, 4, 4)
  hessian[1, 1] <- (1 - 2 * p) * s_d - s_dd
  hessian[1, 2:4] <- hessian[2:4, 1] <- crossprod(jac, cross)
  hessian[2:4, 2:4] <- crossprod(jac, h_eta %*% jac) +
    grad_eta[1] * second_t11 + grad_eta[2] * second_t12 + grad_eta[3] * second_t22
  list(loglik = -total[["value"]], gradient = gradient, hessian = hessian)
}

# The fit's objective: minus the log-likelihood minus the null-biased
# penalty (nullweight - 1) log(1 - p), with its gradient and Hessian in
# theta; the log-likelihood's own derivatives come along.
objective_derivatives <- function(total, par, sigma, n, nullweight) {
  ll <- loglik_derivatives(total, par, sigma, n)
  p <- par[[1]]
  w <- nullweight - 1
  gradient <- -ll$gradient
  gradient[1] <- gradient[1] + w * p
  hessian <- -ll$hessian
  hessian[1, 1] <- hessian[1, 1] + w * p * (1 - p)
  list(value = -ll$loglik - w * log1p(-p), gradient = gradient, hessian = hessian, loglik = ll)
}
