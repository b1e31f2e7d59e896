# What a fit warns about, each message naming the parameter and what to do.

fit_diagnostics <- function(fit, best, model) {
  out <- character(0)
  if (fit$convergence != 0L) {
    out <- c(out, paste0("the fit did not converge: ", fit$message))
  }
  if (fit$n < 20L) {
    out <- c(out, sprintf("only %d pairs: the estimates and their standard errors are unreliable", fit$n))
  }
  theta <- best$theta
  at <- at_bounds(theta, model)
  at_lower <- at$lower
  at_upper <- at$upper
  par <- fit$coefficients
  if (at_lower[1]) {
    out <- c(out, paste0(
      "p is at its lower bound (", format(par[["p"]], digits = 3), "): the data show no evidence ",
      "of signal, so V is not identified and no pair should be called signal; ",
      "dorvane_signal_test() tests for signal"
    ))
  }
  if (at_upper[1]) {
    out <- c(out, "p is at its upper bound: every pair is taken to carry signal; check that sigma is the noise covariance")
  }
  signal_pairs <- fit$n * par[["p"]]
  ratio <- if (!at_lower[1]) signal_to_noise(fit)
  evidence <- signal_evidence(fit)
  # Weak evidence: V is then fitted to a handful of pairs or to a slight
  # excess of variance, and its bounds say nothing about the signal.
  weak <- at_lower[1] || signal_pairs < 10 || ratio < 0.05 || evidence < weak_evidence
  if (!at_lower[1] && signal_pairs < 10) {
    out <- c(out, sprintf(paste0(
      "the fit gives signal to only about %.1f of the %d pairs (p n): the evidence of signal is weak ",
      "and V rests on those few pairs; dorvane_signal_test() tests for signal"
    ), signal_pairs, fit$n))
  } else if (!at_lower[1] && ratio < 0.05) {
    out <- c(out, sprintf(paste0(
      "V is negligible next to sigma (largest signal-to-noise variance ratio %.3g): ",
      "p and V are not identified separately and the posterior probabilities of signal ",
      "are not meaningful; dorvane_signal_test() tests for signal"
    ), ratio))
  } else if (!at_lower[1] && weak) {
    out <- c(out, sprintf(paste0(
      "the evidence of signal is weak: twice the log-likelihood's gain over pure noise is %.2f ",
      "(pure noise gives more than %g in about 1 %% of data sets), so p and V are poorly identified; ",
      "dorvane_signal_test() tests for signal"
    ), evidence, weak_evidence))
  }
  for (k in 2:4) {
    name <- parameter_names[k]
    if (at_lower[k] || at_upper[k]) {
      side <- if (at_lower[k]) "lower" else "upper"
      share <- coordinate_signal(fit)
      what <- if (weak) {
        paste0(name, " is not identified: with so little evidence of signal the bound says nothing ",
          "about the signal", if (name == "rho") "'s correlation", "; test for signal first")
      } else if (name == "rho" && min(share) < 0.1) {
        sprintf(paste0(
          "rho is not identified: the signal's variance in %s is only %.2g of its noise variance, ",
          "too little to tell how the coordinates go together; hold rho with `fixed` (e.g. 0) ",
          "or report it as not identified"
        ), (fit$coordinates %||% c("w1", "w2"))[which.min(share)], min(share))
      } else {
        switch(name,
          rho = paste0("the fitted signal's two coordinates are (nearly) perfectly correlated; ",
            "confint(fit, \"rho\") gives the interval, or hold rho with `fixed`"),
          paste0("the prior variance is ", if (at_lower[k]) "negligible" else "huge", " next to the noise; ",
            "check sigma, or hold ", name, " with `fixed`")
        )
      }
      out <- c(out, sprintf("%s is at its %s bound (%s): %s; its standard error is NA",
        name, side, format(par[[name]], digits = 3), what))
    }
  }
  if (is.null(fit$vcov) && any(estimable(theta, model))) {
    out <- c(out, "the observed information is not positive definite: standard errors are NA")
  }
  out
}

# The largest eigenvalue of Sigma^-1 V: how much variance the signal adds
# to the noise, at most, in any direction.
# Taken in standard units, so it is finite at any scale.
signal_to_noise <- function(fit) {
  units <- standard_units(packed(fit$sigma))
  v <- units$to_standard(packed(fit$vprior), "v")
  max(Re(eigen(solve(packed_matrix(units$sigma), packed_matrix(v)), only.values = TRUE)$values))
}

# Each coordinate's signal variance as a share of its noise variance.
coordinate_signal <- function(fit) diag(fit$vprior) / diag(fit$sigma)

# Twice the gain of the fit's log-likelihood over that of pure noise,
# N(0, Sigma) for every pair (from the data's second moments in closed
# form): the signal test's statistic. Not clipped at 0: on noise the fit
# often ends with p at its bound, a gain near 0 of either sign, and
# clipping would make those ties.
signal_evidence <- function(fit) {
  if (is.null(fit$null_loglik)) return(Inf)
  2 * (fit$loglik - fit$null_loglik)
}

# Below this gain the evidence of signal is weak: about the 99th percentile
# on pure noise (bench/inference/warnings.R).
weak_evidence <- 10

# The log-likelihood of pure noise, N(0, Sigma), from the means `moments`
# of z1^2, z1*z2, z2^2 in standard units (unit-free but for the last term).
null_loglik <- function(moments, units, n) {
  r <- units$sigma[2]
  one_minus_r2 <- (1 - r) * (1 + r)
  quad <- (moments[1] - 2 * r * moments[2] + moments[3]) / one_minus_r2
  -n * (log(2 * pi) + 0.5 * log(one_minus_r2) + 0.5 * quad) - units$loglik_shift(n)
}
