#' Methods for fitted priors
#'
#' `print` shows the estimates; `summary` adds their standard errors from
#' the observed information (the exact Hessian of the log-likelihood at the
#' fit, so no pass over the data; `NA` for a parameter held fixed or at its
#' bound) and the fit's warnings; `coef` returns `c(p, v11, rho, v22)`,
#' `vcov` the covariance of the estimated ones, and `logLik` the
#' log-likelihood with the number of estimated parameters as its degrees
#' of freedom, so [stats::AIC()] and [stats::BIC()] work. For the mixture
#' prior these are the weights that carry signal, plus three (the shape's
#' two standard deviations and correlation) when components of the shape
#' estimated from the data carry weight, plus one for a noise correlation
#' estimated. `deviance` is
#' minus twice the log-likelihood. `fitted` gives each pair's posterior
#' mean of the signal and `residuals` the data minus it (both need the
#' fit's data), on the data's scale (for a fit to estimates with standard
#' errors, that of the estimates, not the z-scores), in columns named by
#' the fit's `coordinates` and, under `na.action = na.exclude`, with a row
#' of `NA` for each pair left out.
#'
#' @param x,object A [dorvane_fit()] result.
#' @param ... Not used.
#' @return `coef`: a named vector; `vcov`: a matrix; `logLik`: a `logLik`
#'   object; `summary`: an object of class `summary.dorvane_fit`;
#'   `fitted`, `residuals`: two-column matrices.
#' @examples
#' fit <- dorvane_fit(read.csv(system.file("extdata", "pairs.csv",
#'   package = "dorvane")), sigma = c(1, 0.3, 1.5), prior = "normal")
#' coef(fit)
#' summary(fit)
#' sqrt(diag(vcov(fit)))
#' BIC(fit)
#' head(fitted(fit))
#' @importFrom stats deviance fitted residuals vcov
#' @name dorvane_fit-methods
NULL

#' @rdname dorvane_fit-methods
#' @export
coef.dorvane_fit <- function(object, ...) {
  cf <- object$coefficients
  # An accessor, so only what it returns is checked (check_fit() passes
  # over the data): the probabilities and shares among the coefficients.
  shares <- cf[intersect(names(cf), c("p", "only_w1", "only_w2", "shared"))]
  if (length(shares) && !(is.numeric(shares) && all(is.finite(shares) & shares >= 0 & shares <= 1))) {
    stop_arg("object$coefficients", "must hold probabilities in [0, 1] as ", paste(names(shares), collapse = ", "),
      ", not ", paste(format(unlist(shares)), collapse = ", "))
  }
  cf
}

#' @rdname dorvane_fit-methods
#' @export
vcov.dorvane_fit <- function(object, ...) {
  object <- check_fit(object, "object")
  require_method(object, "vcov")
  if (is.null(object$vcov)) {
    stop_arg("object", "has no covariance: no parameter was estimated off its bounds ",
      "with a positive definite information (see the fit's warnings)")
  }
  object$vcov
}

#' @rdname dorvane_fit-methods
#' @export
logLik.dorvane_fit <- function(object, ...) {
  structure(object$loglik, df = estimated_count(object), nobs = object$n, class = "logLik")
}

# Parameters estimated, not held fixed.
# A family may say how many it estimated (a mixture: its non-zero
# weights, less one); an estimated noise correlation is one more.
estimated_count <- function(fit) {
  (fit$df %||% (length(fit$coefficients) - length(fit$fixed))) + isTRUE(fit$cor_estimated)
}

#' @rdname dorvane_fit-methods
#' @export
nobs.dorvane_fit <- function(object, ...) object$n

#' @rdname dorvane_fit-methods
#' @export
deviance.dorvane_fit <- function(object, ...) -2 * object$loglik

#' @rdname dorvane_fit-methods
#' @export
fitted.dorvane_fit <- function(object, ...) {
  table <- predict.dorvane_fit(object)
  data_scale_matrix(object, table$mean1, table$mean2, table)
}

#' @rdname dorvane_fit-methods
#' @export
residuals.dorvane_fit <- function(object, ...) {
  means <- fitted.dorvane_fit(object)
  d <- observed_data(object)
  rows <- pad_index(object$na.action, length(d[[1]]))
  out <- means
  out[] <- cbind(d[[1]][rows], d[[2]][rows]) - means
  out
}

# The data on their own scale: the estimates b = z * se for a fit to
# estimates with standard errors, the pairs otherwise.
observed_data <- function(fit) {
  if (is.null(fit$data)) stop_arg("object", "must keep its data (keep_data = TRUE)")
  if (!isTRUE(fit$per_pair_se)) return(fit$data)
  list(fit$data$w1 * fit$se$se1, fit$data$w2 * fit$se$se2)
}

# Two columns named by the fit's coordinates, with the posterior table's
# row names when it has its own.
data_scale_matrix <- function(fit, x1, x2, table) {
  out <- cbind(x1, x2)
  colnames(out) <- fit$coordinates %||% c("w1", "w2")
  if (.row_names_info(table) > 0L) rownames(out) <- row.names(table)
  out
}

#' @rdname dorvane_fit-methods
#' @param digits Significant digits of the estimates, as in [print.lm()];
#'   the log-likelihood, AIC and BIC are shown to as many decimals.
#' @export
print.dorvane_fit <- function(x, digits = max(3L, getOption("digits") - 3L), ...) {
  fit <- check_fit(x, "x")
  family <- fit_family(fit)
  digits <- check_whole(digits, "digits")
  print_call(fit$call)
  cat(sprintf("dorvane fit to %d pairs%s\n", fit$n, penalty_text(fit)))
  if (!is.null(fit$na.action)) cat(dropped_text(fit$na.action), "\n", sep = "")
  print(family$print_coef(fit, digits), quote = FALSE, print.gap = 2L)
  if (!is.null(fit$vprior)) cat("V ", units_text(fit), "\n", sep = "")
  cat(convergence_line(family, fit, digits), "\n", sep = "")
  cat(sprintf("log-likelihood %s (df %d)\n", fixed_decimals(fit$loglik, digits), estimated_count(fit)))
  cat(cor_text(fit, digits), "\n", sep = "")
  for (message in x$diagnostics) cat("Warning: ", message, "\n", sep = "")
  invisible(x)
}

#' @rdname dorvane_fit-methods
#' @export
summary.dorvane_fit <- function(object, ...) {
  object <- check_fit(object, "object")
  family <- fit_family(object)
  table <- family$summary_table(object)
  coords <- fit_coordinates(object)
  named <- function(m) {
    if (is.matrix(m)) dimnames(m) <- list(coords, coords)
    m
  }
  structure(list(prior = family$name, call = object$call,
    coefficients = table, fixed = object$fixed, nullweight = object$nullweight,
    vprior = named(object$vprior), sigma = named(object$sigma), loglik = object$loglik,
    aic = stats::AIC(object), n = object$n, convergence = family$convergence_text(object),
    starts = object$starts, diagnostics = object$diagnostics, per_pair_se = isTRUE(object$per_pair_se),
    cor = object$cor, cor_estimated = object$cor_estimated, null = object$null,
    null_factors = object$null_factors, details = family$summary_details(object),
    units = if (!is.null(object$vprior)) units_text(object),
    na.action = object$na.action
  ), class = "summary.dorvane_fit")
}

#' @rdname dorvane_fit-methods
#' @export
print.summary.dorvane_fit <- function(x, digits = max(3L, getOption("digits") - 3L), ...) {
  digits <- check_whole(digits, "digits")
  print_call(x$call)
  cat(sprintf("dorvane fit to %d pairs%s: %s\n", x$n, penalty_text(x), x$convergence))
  if (!is.null(x$na.action)) cat(dropped_text(x$na.action), "\n", sep = "")
  cat("\n")
  if (!is.null(x$units)) cat("V and Sigma ", x$units, "\n\n", sep = "")
  prior_family(x$prior, "x$prior")$print_summary(x, digits)
  cat(if (isTRUE(x$per_pair_se)) "\nSigma (noise of the z-scores b / se; the correlation is cor):\n" else "\nSigma (noise, given):\n")
  print(signif(x$sigma, digits))
  cat(cor_text(x, digits), "\n", sep = "")
  cat(sprintf("\nlog-likelihood %s, AIC %s\n", fixed_decimals(x$loglik, digits), fixed_decimals(x$aic, digits)))
  for (message in x$diagnostics) cat("Warning: ", message, "\n", sep = "")
  invisible(x)
}

# A family's line on how the fit ended, to `digits` where it takes them.
convergence_line <- function(family, fit, digits) {
  text <- family$convergence_text
  if ("digits" %in% names(formals(text))) text(fit, digits) else text(fit)
}

# Log-likelihoods and information criteria: `digits` decimals (their
# differences, not their leading digits, carry the information).
fixed_decimals <- function(x, digits) formatC(x, format = "f", digits = digits)

# The call, as print.lm() shows it.
print_call <- function(call) {
  if (is.null(call)) return(invisible())
  cat("Call:\n", paste(deparse(call), sep = "\n", collapse = "\n"), "\n\n", sep = "")
}

# The noise correlation the fit used, and whether it was estimated.
cor_text <- function(fit, digits = 4L) {
  r <- fit$cor %||% packed_cor(packed(fit$sigma))
  paste(c(sprintf("noise correlation %s (%s)", format(signif(r, digits)),
    if (isTRUE(fit$cor_estimated)) "estimated" else "given"), null_text(fit)), collapse = "; ")
}

penalty_text <- function(fit) {
  w <- fit$nullweight
  if (w == 1) " (maximum likelihood)" else sprintf(" (null weight %g)", w)
}
