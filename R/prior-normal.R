# The normal prior: the signal of a pair is N(0, V) with V = [[v11, rho
# sqrt(v11 v22)], [., v22]], with probability p (see ?dorvane_fit). Its
# vocabulary is in normal-parameters.R; its fit in normal-fit.R (Newton's
# method, newton.R, on the exact Hessian of normal-derivatives.R, from
# normal-engine.R's chunk sums) with its warnings in normal-diagnostics.R; its
# profiles and intervals in normal-profile.R (anova.R and signal-test.R
# serve any family that declares them). This file is what the rest of the
# package sees of it (the interface is described in prior-family.R).

# What the posterior chunks need, in standard units.
normal_posterior_model <- function(fit) {
  units <- standard_units(packed(fit$sigma))
  v <- units$to_standard(packed(fit$vprior), "v")
  cond <- posterior_covariance(v, units$sigma)
  list(p = coef(fit)[[1]], v = v, sigma = units$sigma, scale = units$scale, units = units,
    cond_sd = sqrt(diag(cond)), cond = cond)
}

# The routines run in standard units, as in the fit, so the table is the
# same at any scale; means and standard deviations are scaled back. One
# posterior-mean call gives the mean given signal, m; the mixture mean is
# prob * m, which is bit for bit what the routine gives with prob as its
# weight (it applies the weight last, to the same sum).
normal_posterior_chunk <- function(w1, w2, model, se = NULL) {
  s <- model$scale
  z <- model$units$to_standard(list(w1 = w1, w2 = w2), "data")
  z1 <- z$w1
  z2 <- z$w2
  odds <- module_odds(z1, z2, model$v, model$sigma, model$p)
  prob <- odds$prob
  given_signal <- module_postmean(z1, z2, model$v, model$sigma, rep_len(1, length(prob)))
  lfdr <- 1 / (1 + odds$odds)
  # The spread between the two parts of the mixture, lfdr m^2: where the
  # routine's odds reach its cap (lfdr near 1e-304), lfdr is a bound, not
  # the value, and m^2 can reach 1e300; the true lfdr there is exp(-log
  # odds), log odds growing as m^2, so the term is zero in double precision.
  spread <- lfdr
  spread[lfdr < 1e-290] <- 0
  sd_of <- function(m, sd) sqrt(prob * (sd * sd) + prob * spread * m * m)
  lfsr_of <- function(m, sd) lfdr + prob * stats::pnorm(-abs(m) / sd)
  m1 <- given_signal$mean1
  m2 <- given_signal$mean2
  sd <- model$cond_sd
  # The difference of the effects in their own units, c1 theta1 - c2
  # theta2, is normal given signal (V has full rank).
  c1 <- s[1] * (se$se1 %||% 1)
  c2 <- s[2] * (se$se2 %||% 1)
  cond <- model$cond
  m_diff <- c1 * m1 - c2 * m2
  sd_diff <- sqrt(c1 * c1 * cond[1, 1] + c2 * c2 * cond[2, 2] - 2 * c1 * c2 * cond[1, 2])
  list(
    prob = prob, odds = odds$odds,
    mean1 = prob * m1 * s[1], mean2 = prob * m2 * s[2],
    lfdr = lfdr,
    sd1 = sd_of(m1, sd[1]) * s[1], sd2 = sd_of(m2, sd[2]) * s[2],
    lfsr1 = lfsr_of(m1, sd[1]), lfsr2 = lfsr_of(m2, sd[2]),
    prob_null = lfdr, prob_only1 = 0 * prob, prob_only2 = 0 * prob, prob_shared = prob,
    lfdr_only1 = 1 + 0 * prob, lfdr_only2 = 1 + 0 * prob,
    mean_diff = prob * m_diff, lfsr_diff = lfsr_of(m_diff, sd_diff)
  )
}

# The posterior as the null's point mass and one bivariate normal, in the
# effects' own units (see the family interface in prior-family.R).
normal_posterior_parts <- function(w1, w2, model, se = NULL) {
  z <- model$units$to_standard(list(w1 = w1, w2 = w2), "data")
  odds <- module_odds(z$w1, z$w2, model$v, model$sigma, model$p)
  m <- module_postmean(z$w1, z$w2, model$v, model$sigma, rep_len(1, length(z$w1)))
  n <- length(z$w1)
  zeros <- double(n)
  column <- function(x) cbind(zeros, rep_len(x, n))
  parts <- list(weight = cbind(1 / (1 + odds$odds), odds$prob), mean1 = column(m$mean1), mean2 = column(m$mean2),
    var1 = column(model$cond[1, 1]), var2 = column(model$cond[2, 2]), cov12 = column(model$cond[1, 2]))
  unit <- list(model$scale[1] * (se$se1 %||% 1), model$scale[2] * (se$se2 %||% 1))
  in_effect_units(parts, unit)
}

# B copies of the fit with its parameters drawn from the normal
# approximation to their estimate's sampling distribution: theta (logit,
# log and atanh scales, on which the approximation is closest and the
# draws stay inside the parameters' ranges) from N(estimate, covariance
# from the observed information); fixed parameters and those at a bound
# are held. A reason instead if the fit has no such covariance.
normal_prior_replicates <- function(fit, B) {
  cov <- fit$theta_vcov
  if (is.null(cov)) {
    return("the fit has no covariance of its estimates (none free inside its bounds, or a singular information)")
  }
  theta <- par_to_theta(unname(fit$coefficients))
  free <- match(rownames(cov), theta_names)
  root <- chol(cov)
  lapply(seq_len(B), function(b) {
    draw <- theta
    draw[free] <- theta[free] + drop(stats::rnorm(length(free)) %*% root)
    par <- fit$coefficients
    par[free] <- theta_to_par(draw)[free]
    fit$coefficients <- par
    fit$vprior <- packed_matrix(par_to_vprior(par))
    fit
  })
}

# lfdr as normal_posterior_chunk() computes it, from the odds routine
# alone (the discovery list needs it for every pair, the rest for few).
normal_lfdr_chunk <- function(w1, w2, model, se = NULL) {
  z <- model$units$to_standard(list(w1 = w1, w2 = w2), "data")
  1 / (1 + module_odds(z$w1, z$w2, model$v, model$sigma, model$p)$odds)
}

# The posterior covariance given signal, C = (V^-1 + Sigma^-1)^-1.
posterior_covariance <- function(vprior, sigma) {
  solve(solve(packed_matrix(vprior)) + solve(packed_matrix(sigma)))
}

# The standard errors, from theta's covariance, so that a standard error
# stays representable where its square (the variance in vcov) would
# underflow or overflow.
normal_summary_table <- function(fit) {
  se <- stats::setNames(rep(NA_real_, 4), parameter_names)
  cov <- fit$theta_vcov
  if (!is.null(cov)) {
    ok <- match(rownames(cov), theta_names)
    se[ok] <- sqrt(diag(cov)) * abs(par_jacobian(unname(coef(fit))))[ok]
  }
  cbind(Estimate = coef(fit), `Std. Error` = se)
}

normal_print_coef <- function(fit, digits = 5L) {
  par <- coef(fit)
  out <- format(par, digits = digits)
  held <- names(par) %in% names(fit$fixed)
  out[held] <- paste0(out[held], " (fixed)")
  out
}

normal_print_summary <- function(x, digits = 5L) {
  cat("Prior (p = probability of signal, V = signal covariance):\n")
  shown <- as.data.frame(signif(x$coefficients, digits))
  shown$` ` <- ifelse(rownames(shown) %in% names(x$fixed), "(fixed)", "")
  print(shown)
  cat("\nV:\n")
  print(signif(x$vprior, digits))
}

newton_convergence_text <- function(fit) {
  if (fit$convergence == 0L) {
    sprintf("converged after %d Newton iterations", fit$counts[["iterations"]])
  } else {
    sprintf("NOT converged: %s", fit$message)
  }
}

normal_ellipses <- function(fit) {
  list(
    list(m = fit$vprior, col = "#D55E00", lty = 1, label = "signal prior V"),
    list(m = fit$sigma, col = "grey25", lty = 2, label = "noise Sigma"),
    list(m = fit$vprior + fit$sigma, col = "#0072B2", lty = 3, label = "V + Sigma")
  )
}

normal_plot_title <- function(fit) {
  cf <- coef(fit)
  sprintf("dorvane fit: p = %.3g, v11 = %.3g, rho = %.2f, v22 = %.3g", cf[1], cf[2], cf[3], cf[4])
}

# n pairs from the normal prior's model, p and the packed V and Sigma as
# given (checked), with the true signal beside the data.
normal_draws <- function(n, p, vprior, sigma) {
  signal <- stats::runif(n) < p
  theta <- gaussian_pairs(n, vprior) * signal
  noise <- gaussian_pairs(n, sigma)
  data.frame(
    w1 = theta[, 1] + noise[, 1], w2 = theta[, 2] + noise[, 2],
    signal = signal, theta1 = theta[, 1], theta2 = theta[, 2]
  )
}

# n draws from N(0, m) for a packed covariance m, positive semi-definite:
# through the Cholesky factor written out, which also takes a singular m.
gaussian_pairs <- function(n, m) {
  z <- matrix(stats::rnorm(2 * n), n, 2)
  l11 <- sqrt(m[1])
  l21 <- if (l11 > 0) m[2] / l11 else 0
  l22 <- sqrt(max(m[3] - l21 * l21, 0))
  cbind(l11 * z[, 1], l21 * z[, 1] + l22 * z[, 2])
}

register_prior("normal", list(
  fit = function(d, sigma, settings) normal_fit(d, sigma, settings),
  # Its routines take one noise covariance: the z model only, and the
  # noise correlation of estimates with standard errors from the mixture.
  effect_scales = "z",
  noise_cor = function(d, se, settings, ...) prior_family("mixture")$noise_cor(d, se, settings, ...),
  check = function(fit, name) check_normal_fit(fit, name),
  posterior_model = normal_posterior_model,
  posterior_chunk = normal_posterior_chunk,
  lfdr_chunk = normal_lfdr_chunk,
  posterior_parts = normal_posterior_parts,
  prior_replicates = normal_prior_replicates,
  print_coef = normal_print_coef,
  convergence_text = newton_convergence_text,
  summary_table = normal_summary_table,
  print_summary = normal_print_summary,
  plot_title = normal_plot_title,
  ellipses = normal_ellipses,
  simulate = function(fit, n) normal_draws(n, coef(fit)[["p"]], packed(fit$vprior), packed(fit$sigma)),
  methods = c("vcov", "confint", "profile", "anova", "signal_test")
))
