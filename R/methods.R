#' Methods for fitted priors
#'
#' `print` shows the estimates; `summary` adds their standard errors from
#' the observed information (the exact Hessian of the log-likelihood at the
#' fit, so no pass over the data; `NA` for a parameter held fixed or at its
#' bound) and the fit's warnings; `coef` returns `c(p, v11, rho, v22)`,
#' `vcov` the covariance of the estimated ones, and `logLik` the
#' log-likelihood with the number of estimated parameters as its degrees
#' of freedom, so [stats::AIC()] and [stats::BIC()] work. `deviance` is
#' minus twice the log-likelihood. `fitted` gives each pair's posterior
#' mean of the signal and `residuals` the data minus it (both need the
#' fit's data).
#'
#' @param x,object A [dorvane_fit()] result.
#' @param ... Not used.
#' @return `coef`: a named vector; `vcov`: a matrix; `logLik`: a `logLik`
#'   object; `summary`: an object of class `summary.dorvane_fit`;
#'   `fitted`, `residuals`: two-column matrices.
#' @examples
#' fit <- dorvane_fit(read.csv(system.file("extdata", "pairs.csv",
#'   package = "dorvane")), sigma = c(1, 0.3, 1.5))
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
coef.dorvane_fit <- function(object, ...) object$coefficients

#' @rdname dorvane_fit-methods
#' @export
vcov.dorvane_fit <- function(object, ...) {
  object <- check_fit(object, "object")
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
estimated_count <- function(fit) 4L - length(fit$fixed)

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
  cbind(mean1 = table$mean1, mean2 = table$mean2)
}

#' @rdname dorvane_fit-methods
#' @export
residuals.dorvane_fit <- function(object, ...) {
  means <- fitted.dorvane_fit(object)
  cbind(w1 = object$data$w1 - means[, 1], w2 = object$data$w2 - means[, 2])
}

#' @rdname dorvane_fit-methods
#' @export
print.dorvane_fit <- function(x, ...) {
  cat(sprintf("dorvane fit to %d pairs%s\n", x$n, penalty_text(x)))
  print(format_coef(coef(x), x$fixed), quote = FALSE)
  cat(sprintf("log-likelihood %.4f, %s\n", x$loglik, convergence_text(x)))
  for (message in x$diagnostics) cat("Warning: ", message, "\n", sep = "")
  invisible(x)
}

#' @rdname dorvane_fit-methods
#' @export
summary.dorvane_fit <- function(object, ...) {
  object <- check_fit(object, "object")
  table <- cbind(Estimate = coef(object), `Std. Error` = standard_errors(object))
  structure(list(
    coefficients = table, fixed = object$fixed, nullweight = object$nullweight,
    vprior = object$vprior, sigma = object$sigma, loglik = object$loglik,
    aic = stats::AIC(object), n = object$n, convergence = convergence_text(object),
    starts = object$starts, diagnostics = object$diagnostics, per_pair_se = isTRUE(object$per_pair_se)
  ), class = "summary.dorvane_fit")
}

#' @rdname dorvane_fit-methods
#' @export
print.summary.dorvane_fit <- function(x, ...) {
  cat(sprintf("dorvane fit to %d pairs%s: %s\n\n", x$n, penalty_text(x), x$convergence))
  cat("Prior (p = probability of signal, V = signal covariance):\n")
  shown <- as.data.frame(signif(x$coefficients, 5))
  shown$` ` <- ifelse(rownames(shown) %in% names(x$fixed), "(fixed)", "")
  print(shown)
  cat("\nV:\n")
  print(signif(x$vprior, 5))
  cat(if (isTRUE(x$per_pair_se)) "\nSigma (noise of the z-scores b / se; the correlation is cor):\n" else "\nSigma (noise, given):\n")
  print(signif(x$sigma, 5))
  cat(sprintf("\nlog-likelihood %.4f, AIC %.4f\n", x$loglik, x$aic))
  for (message in x$diagnostics) cat("Warning: ", message, "\n", sep = "")
  invisible(x)
}

# From theta's covariance, so that a standard error stays representable
# where its square (the variance in vcov) would underflow or overflow.
standard_errors <- function(fit) {
  se <- stats::setNames(rep(NA_real_, 4), parameter_names)
  cov <- fit$theta_vcov
  if (is.null(cov)) return(se)
  ok <- match(rownames(cov), theta_names)
  se[ok] <- sqrt(diag(cov)) * abs(par_jacobian(unname(coef(fit))))[ok]
  se
}

format_coef <- function(par, fixed = NULL) {
  out <- format(signif(par, 5))
  held <- names(par) %in% names(fixed)
  out[held] <- paste0(out[held], " (fixed)")
  out
}

penalty_text <- function(fit) {
  w <- fit$nullweight
  if (is.null(w) || w == 1) " (maximum likelihood)" else sprintf(" (null weight %g)", w)
}

convergence_text <- function(fit) {
  counts <- fit$counts
  if (fit$convergence == 0L) {
    sprintf("converged after %d Newton iterations", counts[["iterations"]])
  } else {
    sprintf("NOT converged: %s", fit$message)
  }
}
