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
  if (!at_lower[1] && signal_pairs < 10) {
    out <- c(out, sprintf(paste0(
      "the fit gives signal to only about %.1f of the %d pairs (p n): the evidence of signal is weak ",
      "and V rests on those few pairs; dorvane_signal_test() tests for signal"
    ), signal_pairs, fit$n))
  }
  for (k in 2:4) {
    name <- parameter_names[k]
    if (at_lower[k] || at_upper[k]) {
      side <- if (at_lower[k]) "lower" else "upper"
      what <- switch(name,
        rho = "the signal's two coordinates are (nearly) perfectly correlated; hold rho with `fixed` or report it as a bound",
        paste0("the prior variance is ", if (at_lower[k]) "negligible" else "huge", " next to the noise; ",
          "check sigma, or hold ", name, " with `fixed`")
      )
      out <- c(out, sprintf("%s is at its %s bound (%s): %s; its standard error is NA",
        name, side, format(par[[name]], digits = 3), what))
    }
  }
  if (!at_lower[1]) {
    ratio <- signal_to_noise(fit)
    if (ratio < 0.05) {
      out <- c(out, sprintf(paste0(
        "V is negligible next to sigma (largest signal-to-noise variance ratio %.3g): ",
        "p and V are not identified separately and the posterior probabilities of signal ",
        "are not meaningful; dorvane_signal_test() tests for signal"
      ), ratio))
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
