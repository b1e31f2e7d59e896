#' Tidy summaries of a fitted prior
#'
#' Methods for the generics of the generics package, as the broom package
#' defines them, so that a fit drops into a tidyverse workflow: `tidy()`
#' gives one row per parameter, `glance()` one row for the whole fit and
#' `augment()` the data with each pair's posterior summaries beside it.
#' Each returns a tibble.
#'
#' `augment()` returns the columns of the data (`newdata` if given, else
#' `data`, else what the fit kept: the data frame or matrix it was given,
#' or its vectors under their argument names) followed by the columns of
#' [predict.dorvane_fit()], each prefixed with a dot as broom does
#' (`.prob`, `.lfdr`, `.mean1`, ...), and, if the data have row names, a
#' first column `.rownames`.
#'
#' @param x A [dorvane_fit()] result.
#' @param conf.int Add profile-likelihood intervals (`conf.low`,
#'   `conf.high`) from [confint.dorvane_fit()]? They cost a few refits, so
#'   they are off by default, as in broom; for the priors that have them
#'   (the normal prior).
#' @param conf.level Their confidence level.
#' @param data The data the fit was made to, when it did not keep them or
#'   to carry other columns: a data frame with one row per pair, in the
#'   fit's order.
#' @param newdata New pairs, as for [predict.dorvane_fit()]; their
#'   posterior is computed and their columns are kept.
#' @param ... For `tidy()`, passed on to [confint.dorvane_fit()] (e.g.
#'   `method = "wald"`, `cores`); otherwise not used.
#' @return `tidy()`: a tibble with `term` (`p`, `v11`, `rho`, `v22`),
#'   `estimate`, `std.error` (`NA` for a parameter held fixed or at its
#'   bound) and, with `conf.int`, `conf.low` and `conf.high`.
#'   `glance()`: a one-row tibble with `nobs`, `df` (the parameters
#'   estimated), `logLik`, `AIC`, `BIC`, `deviance`, `null.deviance` (of
#'   pure noise, p = 0), `p` (the estimated share of pairs with signal),
#'   `nullweight`, `convergence` (0 when converged), `iterations`, `null`
#'   (`"theoretical"` or `"empirical"`) and `null_factor1`, `null_factor2`
#'   (how many times as wide as the standard errors say each coordinate's
#'   null z-scores are; see [dorvane_fit()]'s "The null").
#'   `augment()`: a tibble with one row per pair.
#' @examples
#' fit <- dorvane_fit(read.csv(system.file("extdata", "pairs.csv",
#'   package = "dorvane")), sigma = c(1, 0.3, 1.5), prior = "normal")
#' tidy(fit)
#' glance(fit)
#' augment(fit)
#' augment(fit, newdata = data.frame(gene = c("a", "b"), w1 = c(6, 0.5),
#'   w2 = c(3, 0)))
#' \donttest{
#' tidy(fit, conf.int = TRUE)
#' }
#' @name dorvane_fit-tidiers
NULL

#' @importFrom generics tidy
#' @export
generics::tidy

#' @importFrom generics glance
#' @export
generics::glance

#' @importFrom generics augment
#' @export
generics::augment

#' @rdname dorvane_fit-tidiers
#' @export
tidy.dorvane_fit <- function(x, conf.int = FALSE, conf.level = 0.95, ...) {
  x <- check_fit(x, "x")
  if (!is.logical(conf.int) || length(conf.int) != 1L || is.na(conf.int)) {
    stop_arg("conf.int", "must be TRUE or FALSE")
  }
  table <- fit_family(x)$summary_table(x)
  est <- table[, "Estimate"]
  se <- if ("Std. Error" %in% colnames(table)) table[, "Std. Error"] else rep(NA_real_, length(est))
  out <- list(term = rownames(table), estimate = unname(est), std.error = unname(se))
  if (conf.int) {
    conf.level <- check_finite(conf.level, "conf.level", 1L)
    if (conf.level <= 0 || conf.level >= 1) stop_arg("conf.level", "must lie inside (0, 1)")
    ci <- confint.dorvane_fit(x, level = conf.level, ...)
    at <- match(out$term, rownames(ci))
    out$conf.low <- unname(ci[at, 1])
    out$conf.high <- unname(ci[at, 2])
  }
  tibble::as_tibble(out)
}

#' @rdname dorvane_fit-tidiers
#' @export
glance.dorvane_fit <- function(x, ...) {
  x <- check_fit(x, "x")
  loglik <- logLik.dorvane_fit(x)
  tibble::tibble(
    nobs = as.integer(x$n), df = estimated_count(x), logLik = as.numeric(loglik),
    AIC = stats::AIC(loglik), BIC = stats::BIC(loglik), deviance = -2 * x$loglik,
    null.deviance = if (is.null(x$null_loglik)) NA_real_ else -2 * x$null_loglik,
    p = coef(x)[["p"]], nullweight = x$nullweight, convergence = as.integer(x$convergence),
    iterations = if (is.null(x$counts)) NA_integer_ else as.integer(x$counts[["iterations"]]),
    null = x$null %||% NA_character_,
    null_factor1 = if (is.null(x$null_factors)) NA_real_ else x$null_factors$factors[1],
    null_factor2 = if (is.null(x$null_factors)) NA_real_ else x$null_factors$factors[2]
  )
}

#' @rdname dorvane_fit-tidiers
#' @export
augment.dorvane_fit <- function(x, data = NULL, newdata = NULL, ...) {
  check_no_dots(list(...), "augment() for dorvane fits")
  x <- check_fit(x, "x")
  if (!is.null(newdata)) data <- newdata
  if (!is.null(data) && !is.data.frame(data) && !is.matrix(data)) {
    stop_arg(if (is.null(newdata)) "data" else "newdata", "must be a data frame, not ", class(data)[1])
  }
  input <- new_or_fitted(x, newdata, NULL, "x")
  names <- if (!is.null(data)) rownames(data)
  if (is.data.frame(data) && .row_names_info(data) <= 0L) names <- NULL
  input$ids <- NULL
  table <- full_posterior(x, input, on_workers = is.null(newdata))
  names(table) <- paste0(".", names(table))
  columns <- data_columns(x, data, "x", if (is.null(newdata)) "data" else "newdata", input$na_action)
  names <- kept_rows(names, input$na_action)
  if (nrow(columns) != nrow(table)) {
    stop_arg("data", "must have one row per pair of the fit (", nrow(table), "), not ", nrow(columns))
  }
  out <- beside_data(table, columns)
  if (!is.null(names)) out <- c(list(.rownames = names), out)
  tibble::as_tibble(out)
}
