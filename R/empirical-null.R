# How wide each coordinate's null z-scores really are. The fit believes
# the standard errors it is given; where they are too small (structure the
# estimates do not account for, standard errors from few degrees of
# freedom) every null pair looks a little like signal and the lists fill
# with false discoveries, with nothing in the fit to show it. So each
# coordinate's z-scores are fitted alone as
#   z ~ pi0 N(0, c^2) + sum_k pi_k N(0, c^2 (1 + g_k)),
# a point mass and a scale mixture of signal, with the null's width c
# free. What separates a wide null from weak signal is a floor on the
# signal's scales: every signal component is at least as wide as the null
# again (g_k >= 1), so the null is the narrow bulk of the z-scores and the
# signal what is clearly wider. Signal narrower than that is taken as
# part of the null, which is why the default is the theoretical null and
# the checked null uses a width only where it is clearly wider than the
# standard errors say (bench/mixture: on many tiny effects the factor
# comes out a little above 1, and fitting with it costs those effects'
# power). The weights
# are those of the fit (mixsqp, the same null penalty), the width found by
# maximising the profile log-likelihood. Truncated fits of the central
# z-scores alone (|z| < 1.5) came out about 0.02-0.03 high at 10 % signal,
# because signals near zero widen the centre; the mixture takes them out.

# The choices of `null`: the first is the default.
null_kinds <- c("theoretical", "checked", "empirical")

check_null <- function(x) {
  choices <- paste0("\"", null_kinds, "\"", collapse = ", ")
  if (!is.character(x) || length(x) < 1L || anyNA(x)) stop_arg("null", "must be one of ", choices)
  if (identical(x, null_kinds)) return(null_kinds[1])
  if (length(x) != 1L || !x %in% null_kinds) {
    stop_arg("null", "must be one of ", choices, ", not ", paste0("\"", x[1], "\""))
  }
  x
}

# The signal's variances relative to the null's, g_k: from the floor up
# past the largest z^2, a factor 2 apart. A floor of 3 (signal at least
# twice as wide as the null): at 1 a null and a signal component only
# sqrt(2) wider together mimic one normal of another width, and on pure
# noise the width came out anywhere from 0.73 to 1.
null_signal_floor <- 3
null_signal_ratios <- function(z, c) {
  top <- max(4 * null_signal_floor, max(z * z) / (c * c))
  null_signal_floor * 2^seq(0, ceiling(log2(top / null_signal_floor)) + 1)
}

# The z-scores as the fit takes them, `w / scale`: their sizes (the model
# is symmetric about zero) rounded to 0.01 up to 8, with the number of
# pairs at each, so each evaluation of the profile costs a few hundred rows
# however many the pairs. Beyond 8 (only signal is there) to a thousandth
# of their size: precise standard errors put many pairs that far out (a
# tenth of 10^6 pairs with standard errors from 0.1 to 3), each a row
# otherwise. Non-finite z-scores are left out. The pass over the pairs is
# compiled (one pass, none of R's temporaries of n values).
null_width_bins <- function(w, scale = 1) {
  bins <- .Call(C_passes_null_bins$address, as.double(w), as.double(scale))
  counts <- bins$near
  at <- counts > 0
  far <- bins$far
  far_counts <- if (length(far)) tabulate(far - min(far) + 1L) else integer(0)
  far_at <- far_counts > 0
  far_z <- if (length(far)) exp((min(far) - 1L + seq_along(far_counts)) / 1000)[far_at]
  list(z = c(((0:800) / 100)[at], far_z), count = c(counts[at], far_counts[far_at]))
}

# The penalised log-likelihood of the binned z-scores `b` with null width
# `c` and the mixture's weights fitted at it (mixsqp with the settings
# `mixsqp`, dorvane_control()'s).
null_width_profile <- function(b, c, nullweight, mixsqp) {
  sds <- c * sqrt(c(1, 1 + null_signal_ratios(b$z, c)))
  ll <- matrix(vapply(sds, function(s) stats::dnorm(b$z, 0, s, log = TRUE), double(length(b$z))), length(b$z))
  top <- row_max(ll)
  L <- rbind(exp(ll - top), c(1, rep(0, length(sds) - 1L)))
  pi <- pmax(mixsqp::mixsqp(L, c(b$count, nullweight - 1), control = mixsqp)$x, 0)
  pi <- pi / sum(pi)
  value <- sum(b$count * (top + log(drop(L[seq_along(b$z), , drop = FALSE] %*% pi)))) + (nullweight - 1) * log(pi[1])
  # The null is most of the pairs: a narrow "null" under signal that
  # carries most of them is another fit of the same z-scores (on 100,000
  # pairs with 20 % weak signal the profile's highest point was such a
  # fit, at 0.52 for a true 1), so widths whose null weighs less than half
  # are ruled out, by a penalty steep enough that the search leaves them.
  if (pi[1] < null_least_weight) value <- value - sum(b$count) * (null_least_weight - pi[1])
  value
}

null_least_weight <- 0.5

# The width of one coordinate's null z-scores from their bins `b`
# (null_width_bins()): the best of a grid of widths from 0.5 to 2 (the
# profile can have more than one maximum), then the maximum near it; its
# standard error from the profile's curvature there.
null_width <- function(b, nullweight, mixsqp) {
  profile <- function(log_c) null_width_profile(b, exp(log_c), nullweight, mixsqp)
  step <- log(2) / 12
  grid <- seq(log(0.5), log(2), by = step)
  start <- grid[which.max(vapply(grid, profile, 0))]
  best <- stats::optimize(profile, start + c(-1, 1) * step, maximum = TRUE, tol = 1e-4)
  at <- best$maximum
  h <- 0.02
  curvature <- (profile(at + h) - 2 * best$objective + profile(at - h)) / (h * h)
  se_log <- if (is.finite(curvature) && curvature < 0) sqrt(-1 / curvature) else NA_real_
  c(factor = exp(at), se = exp(at) * se_log)
}

# The z-scores of a fit's input (fit_input()) as the pairs and the scales
# they are divided by: their noise standard deviations, or 1 for estimates
# already divided by their standard errors.
null_view <- function(input) {
  if (!is.null(input$se)) return(list(w1 = input$d$w1, w2 = input$d$w2, scale = c(1, 1)))
  list(w1 = input$d$w1, w2 = input$d$w2, scale = sqrt(input$sigma[c(1, 3)]))
}

# The two coordinates' factors from their z-scores `z` (null_view()), with
# their standard errors.
null_factors <- function(z, nullweight, mixsqp) {
  b1 <- null_width_bins(z$w1, z$scale[1])
  b2 <- null_width_bins(z$w2, z$scale[2])
  if (sum(b1$count) < null_least_pairs || sum(b2$count) < null_least_pairs) {
    return(list(factors = c(NA_real_, NA_real_), se = c(NA_real_, NA_real_)))
  }
  a <- null_width(b1, nullweight, mixsqp)
  b <- null_width(b2, nullweight, mixsqp)
  list(factors = c(a[["factor"]], b[["factor"]]), se = c(a[["se"]], b[["se"]]))
}

# Fewer pairs tell nothing of the null's width (the factors are then NA).
null_least_pairs <- 20L

# A factor is clearly off 1 when it is more than 10 % off and more than
# three of its standard errors. Many effects weaker than the noise widen
# the null's z-scores too: on the package's example data (20 % of pairs
# with an effect of sd 1 against noise of sd 1.22 in w2) the factor is
# 1.08, and on the study's normal model 1.02, neither a reason to warn.
null_factor_off <- function(nf) !is.na(nf$factors) & abs(nf$factors - 1) > pmax(0.1, 3 * nf$se %|na|% 0)

`%|na|%` <- function(a, b) ifelse(is.na(a), b, a)

# The widths the checked null uses: a coordinate's factor where its null
# z-scores are clearly wider than its standard errors say (more than 5 %
# and five standard errors), 1 elsewhere. On the study's data with
# correct standard errors the factors stay within 0.98-1.02 (so the fit is
# the theoretical null's), while standard errors 10 % too small come out
# at 1.095 +- 0.011 on 20,000 pairs. Effects weaker than the noise in many
# pairs widen the bulk too, and no width can tell them from standard
# errors too small: on the package's example data (2,000 pairs, 20 % of
# them with an effect of sd 1 against noise of sd 1.22 in w2) the factor
# is 1.073 +- 0.017, hence five standard errors, not three, before the
# fit acts on a width. Narrower is never used: it is what heavy-tailed
# noise looks like (t5 noise scaled to unit variance has a bulk 0.70
# wide), and narrowing the null there would list more noise, not less.
null_widening_least <- 0.05
null_widening_ses <- 5

checked_widths <- function(nf) {
  wider <- !is.na(nf$factors) & nf$factors - 1 > pmax(null_widening_least, null_widening_ses * nf$se %|na|% 0)
  ifelse(wider, nf$factors, 1)
}

# The widths a fit used (1 for the theoretical null); fits of earlier
# versions kept only `null`.
fit_null_widths <- function(fit) {
  if (!is.null(fit$null_widths)) return(fit$null_widths)
  if (identical(fit$null, "empirical")) return(fit$null_factors$factors)
  c(1, 1)
}

# The noise correlation the checked null believes: the one given unless
# the data's own estimate (that of a fit with `cor` missing) is clearly
# another, more than 0.05 and three standard errors of a correlation
# estimated from n pairs away. The estimate is NULL where the given one
# stands. Below cor_check_least_pairs pairs the given one always stands:
# on 500 pairs with effects correlated 0.6 in a fifth of them the estimate
# of a noise correlation of 0.3 came out 0.5, the effects' correlation
# leaking into the noise's.
cor_check_least_pairs <- 5000L

checked_cor <- function(given, estimate, n) {
  if (!is.finite(estimate) || abs(estimate - given) <= max(0.05, 3 * (1 - estimate * estimate) / sqrt(n))) {
    return(NULL)
  }
  estimate
}

# The noise correlation a checked null uses instead of the one given (NULL
# where the given one stands), from the family's estimate: its pilot on a
# subsample tells a correlation clearly off, and only then is the full
# one made.
checked_noise_cor <- function(input, family, settings) {
  n <- length(input$d$w1)
  if (n < cor_check_least_pairs) return(NULL)
  given <- packed_cor(input$sigma)
  estimate <- function(pilot) family$noise_cor(input$d, input$se, settings, sigma = input$sigma, pilot = pilot)
  if (is.null(checked_cor(given, estimate(TRUE), n))) return(NULL)
  checked_cor(given, estimate(FALSE), n)
}

# The warnings of a checked null that changed what the fit believes.
checked_null_warning <- function(widths, names) {
  used <- widths != 1
  if (!any(used)) return(NULL)
  paste0("the z-scores of the pairs the data take as null are wider than the standard errors say: ",
    paste(sprintf("%s's by a factor %.3f", names[used], widths[used]), collapse = ", and "),
    ". Either the standard errors are too small or many effects are smaller than the noise; the fit ",
    "takes that width as null (null = \"checked\"), so its lists keep their rate either way. Check the ",
    "standard errors, or fit with null = \"theoretical\" to use them as given")
}

checked_cor_warning <- function(given, used) {
  sprintf(paste0("the noise correlation the data show is %.3f, not the %.3f given: the fit uses %.3f ",
    "(null = \"checked\"); a correlation given wrongly fills the lists with false discoveries. ",
    "Check it, or fit with null = \"theoretical\" to use it as given"), used, given, used)
}

# The warning of a fit under the theoretical null whose factors are
# clearly off 1 (NULL if none is); `names` are the coordinates.
null_factor_warning <- function(nf, names, skip = c(FALSE, FALSE)) {
  off <- null_factor_off(nf) & !skip
  if (!any(off)) return(NULL)
  what <- paste(sprintf("%s's are %.3f times as wide as its standard errors say", names[off], nf$factors[off]),
    collapse = ", and ")
  paste0("the z-scores of the pairs the data take as null are not standard normal: ", what,
    " (estimated from the narrow bulk of the z-scores). Standard errors too small make every list ",
    "hold more false discoveries than its target (too large, fewer and less power), unless the extra ",
    "width is many effects smaller than the noise. Check the standard errors, or refit with ",
    "null = \"empirical\" to use the widths the data show")
}

# The inputs of a fit with the estimated widths: the noise covariance
# `sigma` (one for all pairs) scaled by them, or the z-scores divided by
# them and the standard errors multiplied.
apply_null_factors <- function(d, sigma, se, factors) {
  if (anyNA(factors)) {
    stop_arg("null", "\"empirical\" needs at least ", null_least_pairs, " pairs to estimate the null's widths")
  }
  if (is.null(se)) {
    sigma <- sigma * c(factors[1]^2, factors[1] * factors[2], factors[2]^2)
  } else {
    d$w1 <- d$w1 / factors[1]
    d$w2 <- d$w2 / factors[2]
    se <- list(se1 = se$se1 * factors[1], se2 = se$se2 * factors[2])
  }
  list(d = d, sigma = sigma, se = se)
}

# How print and summary describe the null.
null_text <- function(fit) {
  nf <- fit$null_factors
  if (is.null(nf)) return(NULL)
  if (anyNA(nf$factors)) return("null widths not estimated (too few pairs)")
  widths <- fit_null_widths(fit)
  used <- if (identical(fit$null, "empirical")) {
    ", used"
  } else if (any(widths != 1)) {
    sprintf("; widths %s used", paste(format(round(widths, 3), nsmall = 3), collapse = " and "))
  } else {
    ""
  }
  sprintf("%s null; null z-scores %.3f and %.3f times as wide as the standard errors say%s",
    fit$null %||% "theoretical", nf$factors[1], nf$factors[2], used)
}
