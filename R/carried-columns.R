# The user's own columns beside the posterior table, as the command line
# writes them: dorvane_discoveries() and augment() return every column of
# the data given (a data frame or matrix), or the data the fit kept (see
# input_frame()), then the posterior's columns.

# The columns of the data the posterior is of, as a data frame without row
# names: `newdata` if given, else what the fit kept, in the rows of the
# posterior table: without the pairs left out (`na_action`, class "omit"),
# or with them as rows of NA where only the fitted pairs were kept. `name`
# is the fit's argument and `data_name` that of `newdata`, for errors.
data_columns <- function(fit, newdata, name, data_name = "newdata", na_action = NULL) {
  frame <- if (!is.null(newdata)) newdata else fit$frame
  fitted_only <- is.null(frame) && is.null(newdata)
  if (fitted_only) frame <- fit$data
  n <- if (!is.null(newdata)) NROW(newdata) else if (fitted_only) fit$n else fit$n + length(fit$na.action)
  if (is.matrix(frame)) frame <- as.data.frame(frame, stringsAsFactors = FALSE)
  if (!is.list(frame) || length(unique(lengths(frame))) != 1L || lengths(frame)[1] != n) {
    stop_arg(if (is.null(newdata)) paste0(name, "$frame") else data_name,
      "must be a table of ", n, " rows")
  }
  columns <- as.list(frame)
  columns <- if (fitted_only) lapply(columns, `[`, pad_index(na_action, n)) else kept_rows(columns, na_action)
  structure(columns, class = "data.frame", row.names = .set_row_names(length(columns[[1]])),
    names = names(frame) %||% paste0("V", seq_along(frame)))
}

# The data's columns, then the table's, its id column `id` (if any) first
# of all; a data column whose name the table uses gets a suffix, as in
# make.unique(). Row names are the table's.
beside_data <- function(table, data, id = NULL) {
  keep <- setdiff(names(data), id)
  labels <- make.unique(c(names(table), keep))
  first <- intersect(id, names(table))
  out <- c(as.list(table)[first], stats::setNames(as.list(data)[keep], labels[-seq_along(table)]),
    as.list(table)[setdiff(names(table), first)])
  structure(out, class = "data.frame", row.names = attr(table, "row.names"))
}
