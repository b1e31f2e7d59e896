#' Methods for fitted priors
#'
#' `print` shows the estimates, `summary` adds standard errors from the
#' observed information (the Hessian of the negative log-likelihood,
#' differenced from its analytic gradient; `NA` when the data were not kept
#' or an estimate sits on its bound), `coef` returns `c(p, v11, rho, v22)`
#' and `logLik` the maximised log-likelihood with 4 degrees of freedom, so
#' [stats::AIC()] and [stats::BIC()] work.
#'
#' @param x,object A [dorvane_fit()] result.
#' @param ... Not used.
#' @return `coef`: a named vector; `logLik`: a `logLik` object; `summary`:
#'   an object of class `summary.dorvane_fit`.
#' @examples
#' fit <- dorvane_fit(read.csv(system.file("extdata", "pairs.csv",
#'   package = "dorvane")), sigma = c(1, 0.3, 1.5))
#' coef(fit)
#' summary(fit)
#' BIC(fit)
#' @name dorvane_fit-methods
NULL

#' @rdname dorvane_fit-methods
#' @export
coef.dorvane_fit <- function(object, ...) object$coefficients

#' @rdname dorvane_fit-methods
#' @export
logLik.dorvane_fit <- function(object, ...) {
  structure(object$loglik, df = 4L, nobs = object$n, class = "logLik")
}

#' @rdname dorvane_fit-methods
#' @export
nobs.dorvane_fit <- function(object, ...) object$n

#' @rdname dorvane_fit-methods
#' @export
print.dorvane_fit <- function(x, ...) {
  cat(sprintf("dorvane fit to %d pairs\n", x$n))
  print(format_coef(coef(x)), quote = FALSE)
  cat(sprintf("log-likelihood %.4f, %s\n", x$loglik, convergence_text(x)))
  invisible(x)
}

#' @rdname dorvane_fit-methods
#' @export
summary.dorvane_fit <- function(object, ...) {
  object <- check_fit(object, "object")
  est <- coef(object)
  se <- standard_errors(object)
  structure(list(
    coefficients = cbind(Estimate = est, `Std. Error` = se),
    vprior = object$vprior, sigma = object$sigma, loglik = object$loglik,
    aic = stats::AIC(object), n = object$n, convergence = convergence_text(object),
    starts = object$starts
  ), class = "summary.dorvane_fit")
}

#' @rdname dorvane_fit-methods
#' @export
print.summary.dorvane_fit <- function(x, ...) {
  cat(sprintf("dorvane fit to %d pairs: %s\n\n", x$n, x$convergence))
  cat("Prior (p = probability of signal, V = signal covariance):\n")
  print(signif(x$coefficients, 5))
  cat("\nV:\n")
  print(signif(x$vprior, 5))
  cat("\nSigma (noise, given):\n")
  print(signif(x$sigma, 5))
  cat(sprintf("\nlog-likelihood %.4f, AIC %.4f\n", x$loglik, x$aic))
  invisible(x)
}

format_coef <- function(par) format(signif(par, 5))

convergence_text <- function(fit) {
  if (fit$convergence == 0) {
    sprintf("converged after %d evaluations", fit$counts[["function"]])
  } else {
    sprintf("NOT converged (code %d: %s)", fit$convergence, fit$message)
  }
}

standard_errors <- function(fit) {
  na <- rep(NA_real_, 4)
  if (is.null(fit$data)) return(na)
  par <- unname(coef(fit))
  sigma <- packed(fit$sigma)
  evaluator <- new_evaluator(fit$data, sigma, fit$cores, fit$chunk_size)
  on.exit(evaluator$close())
  grad <- function(q) evaluator$evaluate(q)$gradient
  box <- parameter_box(evaluator$moments, sigma)
  lo <- theta_to_par(box$lower)
  hi <- theta_to_par(box$upper)
  # A central difference needs room on both sides of each estimate.
  step <- 1e-4 * pmax(abs(par), 1e-3)
  if (any(par - step <= lo | par + step >= hi)) return(na)
  h <- vapply(1:4, function(k) {
    e <- replace(double(4), k, step[k])
    (grad(par + e) - grad(par - e)) / (2 * step[k])
  }, double(4))
  h <- (h + t(h)) / 2
  cov <- tryCatch(solve(h), error = function(e) NULL)
  if (is.null(cov) || any(diag(cov) < 0)) return(na)
  sqrt(diag(cov))
}
