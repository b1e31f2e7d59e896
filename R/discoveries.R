#' The pairs to follow up, at a stated error rate
#'
#' Lists the pairs whose q-value (for `by = "signal"`) or s-value (for the
#' sign of coordinate 1 or 2) is at most `fdr`, in order of evidence
#' (smallest `lfdr`, or `lfsr1`, `lfsr2`, first). Under the fitted prior
#' the expected proportion of false discoveries in the list, pairs without
#' signal (or, for the signs, pairs that are zero or have the other sign in
#' that coordinate), is at most `fdr`: the list is the longest run of the
#' strongest pairs whose mean local rate stays within it.
#'
#' @param fit A [dorvane_fit()] result.
#' @param fdr The target rate, in (0, 1].
#' @param by What a discovery claims: `"signal"` (the pair carries signal),
#'   `"sign1"` or `"sign2"` (the sign of that coordinate's signal is the
#'   sign of its posterior mean).
#' @param newdata New pairs, as for [predict.dorvane_fit()], or `NULL` for
#'   the data of the fit. The rates are those of the pairs given.
#' @param id Ids of the pairs, as for [predict.dorvane_fit()].
#' @return The discoveries' rows of the data (every column of `newdata`,
#'   or of the data the fit was given: a data frame or matrix, or the
#'   vectors under their argument names), then the columns of
#'   [predict.dorvane_fit()], with the rows' names (the row numbers in the
#'   data, or its row names) and the id column first; no rows if there are
#'   none. A column of the data that has the name of a posterior column
#'   gets a suffix, as [make.unique()] gives.
#' @seealso [dorvane_posterior()] for the columns.
#' @examples
#' d <- dorvane_simulate(2000, p = 0.1, vprior = c(9, 3, 4),
#'   sigma = c(1, 0.3, 1.5), seed = 1)
#' fit <- dorvane_fit(d, sigma = c(1, 0.3, 1.5), prior = "normal")
#' found <- dorvane_discoveries(fit, fdr = 0.1)
#' nrow(found)
#' head(found)
#' # The proportion of false discoveries, known here:
#' mean(!d$signal[as.integer(rownames(found))])
#' # Pairs whose sign in the first coordinate is clear:
#' nrow(dorvane_discoveries(fit, fdr = 0.1, by = "sign1"))
#' @export
dorvane_discoveries <- function(fit, fdr = 0.05, by = c("signal", "sign1", "sign2"),
                                newdata = NULL, id = NULL) {
  check_given("fit")
  fit <- check_fit(fit)
  fdr <- check_scalar(fdr, "fdr", "rate")
  by <- check_by(by)
  input <- new_or_fitted(fit, newdata, id, "fit")
  table <- full_posterior(fit, input)
  rows <- discovery_rows(table, fdr, by)
  table <- beside_data(table, data_columns(fit, newdata, "fit", na_action = input$na_action),
    names(input$ids$column))
  table[rows, , drop = FALSE]
}

# Rows of a posterior table in the list at rate `fdr`, strongest first
# (ties in the order of the data).
discovery_rows <- function(table, fdr, by) {
  cols <- discovery_columns[[by]]
  rows <- which(table[[cols[["rate"]]]] <= fdr)
  rows[order(table[[cols[["local"]]]][rows])]
}

check_by <- function(by) {
  choices <- names(discovery_columns)
  if (identical(by, choices)) return(choices[1])
  if (!is.character(by) || length(by) != 1L || !by %in% choices) {
    stop_arg("by", "must be one of ", paste0("\"", choices, "\"", collapse = ", "))
  }
  by
}

# The column of error rates, and the local rate that orders the evidence,
# behind each kind of discovery.
discovery_columns <- list(
  signal = c(rate = "qvalue", local = "lfdr"),
  sign1 = c(rate = "svalue1", local = "lfsr1"),
  sign2 = c(rate = "svalue2", local = "lfsr2")
)
