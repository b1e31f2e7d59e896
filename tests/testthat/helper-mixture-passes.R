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

# The posterior table's per-pair work as the vectorised R code did it,
# n x K matrices and all (the compiled mixture_posterior_chunk() replaced
# it). The posterior columns of a chunk; mean_diff (and the difference's sign
# rate) in the units `unit` of component_posterior(), the other means and
# sds in z units. Class probabilities are sums of the components'
# posterior weights, each formed in the log domain, and a class's
# complement is the sum over the other classes, never 1 minus a
# probability near 1.
reference_posterior_chunk <- function(md, comp, pi, module = FALSE, unit = c(1, 1)) {
  ns <- asNamespace("dorvane")
  component_posterior <- get("component_posterior", envir = ns)
  mixture_log_weights <- get("mixture_log_weights", envir = ns)
  row_logsumexp <- get("row_logsumexp", envir = ns)
  component_class <- get("component_class", envir = ns)
  K <- nrow(comp)
  logw <- mixture_log_weights(md, comp, pi)
  total <- row_logsumexp(logw)
  post <- exp(logw - total)
  lfdr <- post[, 1]
  signal <- if (K > 1L) row_logsumexp(logw[, -1L, drop = FALSE]) else rep(-Inf, md$n)
  prob <- exp(signal - total)
  odds <- exp(signal - logw[, 1])
  parts <- lapply(seq_len(K)[-1L], function(k) component_posterior(md, comp, k, module, unit))
  coord <- function(j) {
    mean_of <- paste0("mean", j)
    var_of <- paste0("var", j)
    has_var <- c(comp[[paste0("u", j, j)]][-1L] > 0)
    mean <- 0
    for (i in seq_along(parts)) mean <- mean + post[, i + 1L] * parts[[i]][[mean_of]]
    variance <- lfdr * mean * mean
    for (i in seq_along(parts)) {
      variance <- variance + post[, i + 1L] * (parts[[i]][[var_of]] + (parts[[i]][[mean_of]] - mean)^2)
    }
    signs <- reference_sign_masses(post, parts, mean_of, var_of, function(i) has_var[i])
    # (At most 1: the sums of the posterior weights can round above it.)
    list(mean = mean, sd = sqrt(variance), lfsr = pmin(1, signs$zero + pmin(signs$above, signs$below)))
  }
  c1 <- coord(1)
  c2 <- coord(2)
  mean_diff <- 0
  for (i in seq_along(parts)) mean_diff <- mean_diff + post[, i + 1L] * parts[[i]]$mean_diff
  diff <- reference_sign_masses(post, parts, "mean_diff", "var_diff", function(i) parts[[i]]$var_diff > 0)
  kind <- component_class(comp)
  class_sum <- function(kinds) {
    cols <- which(kind %in% kinds)
    if (!length(cols)) return(double(md$n))
    # (At most 1: the sums of the posterior weights can round above it.)
    pmin(1, rowSums(post[, cols, drop = FALSE]))
  }
  list(prob = prob, odds = odds, mean1 = c1$mean, mean2 = c2$mean, lfdr = lfdr,
    sd1 = c1$sd, sd2 = c2$sd, lfsr1 = c1$lfsr, lfsr2 = c2$lfsr,
    prob_null = lfdr, prob_only1 = class_sum("only1"), prob_only2 = class_sum("only2"),
    prob_shared = class_sum("shared"),
    lfdr_only1 = class_sum(c("null", "only2", "shared")), lfdr_only2 = class_sum(c("null", "only1", "shared")),
    mean_diff = mean_diff, lfsr_diff = pmin(1, diff$zero + pmin(diff$above, diff$below)))
}

# The posterior mass of a quantity at exactly zero, above and below it,
# from the point mass (column 1 of `post`) and the components (`parts`,
# their means and variances named `mean_of`, `var_of`); a component with
# spread(i) FALSE (per pair or for all) puts it at exactly zero. One tail
# per component: the smaller, to full precision; the larger as 1 minus
# it, exact to an absolute 1e-16, which is all the smaller of the two sums
# can take from it. (Each tail picked by subassignment: ifelse() takes
# several times as long for the same values.)
reference_sign_masses <- function(post, parts, mean_of, var_of, spread) {
  zero <- post[, 1]
  above <- 0
  below <- 0
  for (i in seq_along(parts)) {
    w <- post[, i + 1L]
    m <- parts[[i]][[mean_of]]
    v <- parts[[i]][[var_of]]
    # (NA where the component's variance is NaN: that row's weight is NaN too.)
    has <- spread(i) %in% TRUE
    if (!any(has)) {
      zero <- zero + w
      next
    }
    tail <- stats::pnorm(-abs(m) / sqrt(v))
    positive <- which(m > 0)
    upper <- tail
    upper[positive] <- 1 - tail[positive]
    lower <- 1 - tail
    lower[positive] <- tail[positive]
    if (!all(has)) {
      none <- which(!has)
      upper[none] <- 0
      lower[none] <- 0
      zero[none] <- zero[none] + w[none]
    }
    above <- above + w * upper
    below <- below + w * lower
  }
  list(zero = zero, above = above, below = below)
}

# The null widths' bins as the vectorised R code formed them from the
# z-scores z (the compiled pass replaced it).
reference_null_width_bins <- function(z) {
  a <- abs(z[is.finite(z)])
  near <- a <= 8
  counts <- tabulate(round(a[near] * 100) + 1L, 801L)
  at <- counts > 0
  far <- round(log(a[!near]) * 1000)
  far_counts <- if (length(far)) tabulate(far - min(far) + 1L) else integer(0)
  far_at <- far_counts > 0
  far_z <- if (length(far)) exp((min(far) - 1L + seq_along(far_counts)) / 1000)[far_at]
  list(z = c(((0:800) / 100)[at], far_z), count = c(counts[at], far_counts[far_at]))
}
