# Nested fits compared by their likelihood ratio.

#' Compare nested fits by their likelihood ratio
#'
#' `anova(fit0, fit1, ...)` for fits to the same data with the same
#' `nullweight`, each holding fixed (with `fixed`) a subset of what the
#' next holds fixed, at the same values. The statistic is twice the gain in
#' the maximised objective (the log-likelihood when `nullweight = 1`), with
#' as many degrees of freedom as parameters freed. Its \eqn{\chi^2}{chi-squared}
#' p-value is valid because every fixed value is inside its range (for
#' example `rho = 0`). A null on the boundary is different: p = 0 (no
#' signal) leaves V unidentified and a variance at 0 sits on the edge of
#' its range, so neither has a \eqn{\chi^2}{chi-squared} reference; test
#' p = 0 with [dorvane_signal_test()]. Fits with different priors are not
#' nested either: [dorvane_prior_test()] compares them.
#'
#' @param object,... [dorvane_fit()] results, nested.
#' @return An object of class `anova` (a data frame): per fit, the
#'   parameters estimated, the log-likelihood, the maximised objective,
#'   and for each fit after the first the degrees of freedom, the
#'   statistic and its p-value.
#' @examples
#' d <- read.csv(system.file("extdata", "pairs.csv", package = "dorvane"))
#' fit <- dorvane_fit(d, sigma = c(1, 0.3, 1.5), prior = "normal")
#' fit0 <- dorvane_fit(d, sigma = c(1, 0.3, 1.5), fixed = c(rho = 0), prior = "normal")
#' anova(fit0, fit)
#' @importFrom stats anova
#' @export
anova.dorvane_fit <- function(object, ...) {
  fits <- c(list(object), list(...))
  if (length(fits) < 2L) stop_arg("...", "must hold at least one more fit to compare with `object`")
  for (k in seq_along(fits)) fits[[k]] <- check_fit(fits[[k]], if (k == 1) "object" else "...")
  priors <- unique(vapply(fits, `[[`, "", "prior"))
  if (length(priors) > 1L) {
    stop_arg("...", "holds fits with different priors (", paste(priors, collapse = ", "), "), which are not nested: ",
      "compare two priors with dorvane_prior_test() (a parametric bootstrap) or AIC()")
  }
  for (k in seq_along(fits)) require_method(fits[[k]], "anova", if (k == 1) "object" else "...")
  df <- vapply(fits, estimated_count, integer(1))
  fits <- fits[order(df)]
  df <- sort(df)
  first <- fits[[1]]
  for (k in seq_along(fits)[-1]) {
    f <- fits[[k]]
    if (f$n != first$n || !isTRUE(all.equal(f$sigma, first$sigma, tolerance = 0))) {
      stop_arg("...", "must be fits to the same data with the same sigma")
    }
    if (!identical(f$nullweight, first$nullweight)) stop_arg("...", "must all have the same nullweight")
    smaller <- fits[[k - 1]]
    held <- names(f$fixed)
    if (!all(held %in% names(smaller$fixed)) ||
      !identical(unname(f$fixed[held]), unname(smaller$fixed[held]))) {
      stop_arg("...", "must be nested: each fit holds fixed a subset of what the smaller one holds, at the same values")
    }
  }
  objective <- vapply(fits, maximised_objective, double(1))
  stat <- c(NA, 2 * diff(objective))
  ddf <- c(NA, diff(df))
  p_value <- stats::pchisq(pmax(stat, 0), ddf, lower.tail = FALSE)
  p_value[ddf == 0] <- NA
  table <- data.frame(
    Params = df,
    logLik = vapply(fits, `[[`, 1, "loglik"),
    Objective = objective,
    Df = ddf, Chisq = stat, `Pr(>Chisq)` = p_value, check.names = FALSE
  )
  rownames(table) <- paste0(seq_along(fits), ": ", vapply(fits, function(f) {
    if (length(f$fixed)) paste0("fixed ", paste(names(f$fixed), "=", signif(f$fixed, 4), collapse = ", ")) else "all free"
  }, ""))
  structure(table, heading = c(
    "Likelihood-ratio tests of nested dorvane fits",
    paste0("(objective: log-likelihood", if (first$nullweight != 1) " + null-weight penalty", ")\n")
  ), class = c("anova", "data.frame"))
}
