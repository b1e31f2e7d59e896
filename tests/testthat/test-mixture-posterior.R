# The mixture posterior against numerical integration of prior times
# likelihood, and against the normal prior's table.

# Gauss-Legendre nodes and weights on [-1, 1] (Golub-Welsch).
gauss_legendre <- function(m) {
  k <- seq_len(m - 1)
  b <- k / sqrt(4 * k * k - 1)
  J <- matrix(0, m, m)
  J[cbind(k, k + 1)] <- b
  J[cbind(k + 1, k)] <- b
  e <- eigen(J, symmetric = TRUE)
  list(x = e$values, w = 2 * e$vectors[1, ]^2)
}
gl <- gauss_legendre(20)

# Nodes and weights on [lo, hi] in pieces of width about `h`, with 0 and
# `breaks` breakpoints (so the half-lines of the sign probabilities and
# of the CDF at the breaks are exact).
quad_nodes <- function(lo, hi, h, breaks = NULL) {
  inside <- c(0, breaks)
  inside <- inside[inside > lo & inside < hi]
  cuts <- sort(unique(c(seq(lo, hi, length.out = max(2, ceiling((hi - lo) / h)) + 1), inside)))
  a <- head(cuts, -1)
  b <- cuts[-1]
  list(x = c(outer(gl$x, (b - a) / 2) + rep((a + b) / 2, each = length(gl$x))),
    w = c(outer(gl$w, (b - a) / 2)))
}

log_dmvn <- function(x, m) { # rows of x, covariance m, by Cholesky
  ch <- chol(m)
  y <- backsolve(ch, t(x), transpose = TRUE)
  -log(2 * pi) - sum(log(diag(ch))) - colSums(y * y) / 2
}

# Posterior summaries by quadrature of pi_k prior_k(theta) N(z - theta; R),
# scaled by exp(-c); singular components integrate along their support.
# Also the mass of each kind of component, the signs of theta1 - theta2,
# and theta1's CDF at `at`.
integrate_posterior <- function(z, r, comp, pi, centre, spread, c, at = NULL) {
  R <- matrix(c(1, r, r, 1), 2)
  acc <- c(null = 0, mass = 0, m1 = 0, m2 = 0, s1 = 0, s2 = 0, pos1 = 0, neg1 = 0, pos2 = 0, neg2 = 0, zero1 = 0, zero2 = 0,
    w1 = 0, w2 = 0, shared = 0, diff_pos = 0, diff_neg = 0, diff_zero = 0)
  cdf <- stats::setNames(double(length(at)), at)
  null_mass <- pi[1] * exp(log_dmvn(rbind(z), R) - c)
  acc[c("null", "mass", "zero1", "zero2", "diff_zero")] <- null_mass
  cdf[at >= 0] <- null_mass
  for (k in seq_len(nrow(comp))[-1]) {
    u <- comp[k, ]
    U <- matrix(c(u$u11, u$u12, u$u12, u$u22), 2)
    lo <- centre[k, ] - 12 * spread[k, ]
    hi <- centre[k, ] + 12 * spread[k, ]
    if (u$det_u > 0) {
      q1 <- quad_nodes(lo[1], hi[1], min(0.5, spread[k, 1]), at)
      q2 <- quad_nodes(lo[2], hi[2], min(0.5, spread[k, 2]))
      th <- cbind(rep(q1$x, length(q2$x)), rep(q2$x, each = length(q1$x)))
      w <- rep(q1$w, length(q2$x)) * rep(q2$w, each = length(q1$x))
      logprior <- log_dmvn(th, U)
    } else {
      # theta = t d along the support, d the direction, t ~ N(0, |d|^2 scale)
      d <- if (u$u11 > 0) c(1, u$u12 / u$u11) else c(0, 1)
      var_t <- if (u$u11 > 0) u$u11 else u$u22
      j <- if (u$u11 > 0) 1 else 2
      q <- quad_nodes(lo[j], hi[j], min(0.5, spread[k, j]), if (j == 1) at / d[1])
      th <- cbind(q$x * d[1], q$x * d[2])
      w <- q$w
      logprior <- stats::dnorm(q$x, 0, sqrt(var_t), log = TRUE)
    }
    f <- w * exp(log(pi[k]) + logprior + log_dmvn(sweep(-th, 2, z, "+"), R) - c)
    acc <- acc + c(0, sum(f), sum(f * th[, 1]), sum(f * th[, 2]), sum(f * th[, 1]^2), sum(f * th[, 2]^2),
      sum(f[th[, 1] > 0]), sum(f[th[, 1] < 0]), sum(f[th[, 2] > 0]), sum(f[th[, 2] < 0]),
      sum(f[th[, 1] == 0]), sum(f[th[, 2] == 0]), 0, 0, 0, 0, 0, 0)
    diff <- th[, 1] - th[, 2]
    if (u$det_u > 0) {
      # The signs of the difference on nodes in (theta1 - theta2, theta1 +
      # theta2), where theta1 = theta2 is a breakpoint.
      width <- spread[k, 1] + spread[k, 2]
      qs <- quad_nodes(centre[k, 1] - centre[k, 2] - 12 * width, centre[k, 1] - centre[k, 2] + 12 * width,
        min(0.5, width))
      qt <- quad_nodes(centre[k, 1] + centre[k, 2] - 12 * width, centre[k, 1] + centre[k, 2] + 12 * width,
        min(0.5, width))
      sv <- rep(qs$x, length(qt$x))
      tv <- rep(qt$x, each = length(qs$x))
      rot <- cbind((tv + sv) / 2, (tv - sv) / 2)
      g <- rep(qs$w, length(qt$x)) * rep(qt$w, each = length(qs$x)) / 2 *
        exp(log(pi[k]) + log_dmvn(rot, U) + log_dmvn(sweep(-rot, 2, z, "+"), R) - c)
      acc[c("diff_pos", "diff_neg")] <- acc[c("diff_pos", "diff_neg")] + c(sum(g[sv > 0]), sum(g[sv < 0]))
    } else {
      acc[c("diff_pos", "diff_neg", "diff_zero")] <- acc[c("diff_pos", "diff_neg", "diff_zero")] +
        c(sum(f[diff > 0]), sum(f[diff < 0]), sum(f[diff == 0]))
    }
    kind <- if (u$kind %in% c("w1", "w2")) u$kind else "shared"
    acc[[kind]] <- acc[[kind]] + sum(f)
    for (i in seq_along(at)) cdf[i] <- cdf[i] + sum(f[th[, 1] <= at[i]])
  }
  c(acc, cdf = unname(cdf))
}

test_that("the mixture posterior is what integrating prior times likelihood gives, also at |z| = 80", {
  mx <- function(name) get(name, envir = asNamespace("dorvane"))
  comp <- mx("mixture_components")(c(0.7, 3), rhos = c(1, 0.4))
  pi <- c(0.5, rep(0.5 / (nrow(comp) - 1), nrow(comp) - 1))
  cases <- list(
    list(z = c(1.5, -0.7), r = 0.3),
    list(z = c(4, 3.2), r = -0.5),
    list(z = c(80, 0.5), r = 0.2),
    list(z = c(0.4, 2.5), r = 0),
    list(z = c(-60, -80), r = 0.6)
  )
  for (case in cases) {
    md <- mx("mixture_data")(case$z[1], case$z[2], 1, 1, case$r, c(1, 1))
    tab <- mixture_posterior_table(md, comp, pi, chunk_size = 16000L)
    ll <- mx("mixture_loglik_matrix")(md, comp)
    c <- mx("row_logsumexp")(ll + rep(log(pi), each = 1))
    parts <- lapply(seq_len(nrow(comp)), function(k) {
      if (k == 1) return(c(0, 0, 0, 0))
      p <- mx("component_posterior")(md, comp, k)
      c(p$mean1, p$mean2, sqrt(p$var1), sqrt(p$var2))
    })
    centre <- t(vapply(parts, `[`, double(2), 1:2))
    spread <- pmax(t(vapply(parts, `[`, double(2), 3:4)), 1e-3)
    got <- integrate_posterior(case$z, case$r, comp, pi, centre, spread, c)
    info <- paste("z =", paste(case$z, collapse = ", "))
    expect_equal(got[["mass"]], 1, tolerance = 1e-10, info = info)
    expect_equal(c(tab$lfdr, tab$prob), c(got[["null"]], 1 - got[["null"]]), tolerance = 1e-10, info = info)
    m1 <- got[["m1"]]
    m2 <- got[["m2"]]
    expect_equal(c(tab$mean1, tab$mean2), c(m1, m2), tolerance = 1e-9, info = info)
    expect_equal(c(tab$sd1, tab$sd2), sqrt(c(got[["s1"]] - m1^2, got[["s2"]] - m2^2)), tolerance = 1e-7, info = info)
    lfsr <- c(got[["zero1"]] + min(got[["pos1"]], got[["neg1"]]), got[["zero2"]] + min(got[["pos2"]], got[["neg2"]]))
    expect_equal(c(tab$lfsr1, tab$lfsr2), lfsr, tolerance = 1e-9, info = info)
    # The classes, each complement as the sum of the other classes (not
    # 1 minus a probability near 1), and the difference theta1 - theta2,
    # exactly zero under the rank-one shape of equal effects.
    part <- mx("mixture_posterior_chunk")(md, comp, pi)
    classes <- c(part$prob_null, part$prob_only1, part$prob_only2, part$prob_shared)
    expect_equal(classes, got[c("null", "w1", "w2", "shared")], tolerance = 1e-9, ignore_attr = TRUE, info = info)
    expect_equal(c(part$lfdr_only1, part$lfdr_only2), c(got[["null"]] + got[["w2"]] + got[["shared"]],
      got[["null"]] + got[["w1"]] + got[["shared"]]), tolerance = 1e-9, info = info)
    expect_equal(part$mean_diff, m1 - m2, tolerance = 1e-9, info = info)
    expect_equal(part$lfsr_diff, got[["diff_zero"]] + min(got[["diff_pos"]], got[["diff_neg"]]), tolerance = 1e-9,
      info = info)
    # theta1's quantiles: the CDF there is the level, or jumps across it at
    # the point mass at zero.
    post <- mx("mixture_posterior_parts")(md, comp, pi)
    levels <- c(0.025, 0.5, 0.975)
    q <- vapply(levels, function(p) mx("coordinate_quantile")(post, 1, p), 0)
    at_q <- integrate_posterior(case$z, case$r, comp, pi, centre, spread, c, at = c(q, -1e-12))
    cdf <- at_q[paste0("cdf", seq_along(q))]
    below_zero <- at_q[[length(at_q)]]
    for (i in seq_along(q)) {
      if (q[i] == 0) {
        expect_true(below_zero < levels[i] && levels[i] <= cdf[[i]] + 1e-10, info = info)
      } else {
        expect_equal(cdf[[i]], levels[i], tolerance = 1e-8, info = paste(info, "level", levels[i]))
      }
    }
  }
})

test_that("given the normal prior's one component, the mixture gives the normal prior's table", {
  d <- dorvane_simulate(3000, p = 0.2, vprior = c(4, 1.5, 3), sigma = c(1, 0.3, 1.5), seed = 2)
  fit <- dorvane_fit(d$w1, d$w2, sigma = c(1, 0.3, 1.5), prior = "normal")
  normal <- predict(fit)
  mx <- function(name) get(name, envir = asNamespace("dorvane"))
  s <- sqrt(c(1, 1.5))
  md <- mixture_input(d$w1, d$w2, s[1], s[2], 0.3 / prod(s))
  v <- c(fit$vprior[1, 1] / s[1]^2, fit$vprior[1, 2] / prod(s), fit$vprior[2, 2] / s[2]^2)
  p <- coef(fit)[["p"]]
  mfit <- list(components = normal_components(v), weights = c(1 - p, p))
  mixture <- mx("add_error_rates")(mixture_table(mfit, md))
  for (col in names(mixture)) {
    expect_equal(mixture[[col]], normal[[col]], tolerance = 1e-12, info = col)
  }
  expect_equal(mx("mixture_total_loglik")(md, mfit$components, mfit$weights, 16000L) - md$log_jacobian,
    fit$loglik, tolerance = 1e-12)
})

test_that("the false sign rates stay at most 1 where the posterior weights round above it", {
  # An effect scale far beyond the noise in one coordinate puts almost all
  # of each pair's weight on components whose tails there are 1/2 each.
  set.seed(1)
  sim <- dorvane_simulate(200, 0.3, c(4, 1, 2), c(1, 0.2, 1.5), seed = 1)
  se <- exp(stats::runif(200, -1, 1))
  fit <- suppressWarnings(dorvane_fit(sim$w1 * se, sim$w2 * se, se1 = se, se2 = se, cor = 0.2))
  fit$ref[1] <- fit$ref[1] * 1e100
  table <- predict(fit)
  for (col in c("lfsr1", "lfsr2", "svalue1", "svalue2")) {
    expect_true(all(table[[col]] >= 0 & table[[col]] <= 1), info = col)
  }
})
