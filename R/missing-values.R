# Missing values, as lm() treats them: under na.omit and na.exclude a pair
# with a missing value (NA or NaN, in either coordinate or standard error)
# is left out of the fit or of the posterior; na.exclude then pads
# predict(), fitted() and residuals() back to the input's rows; na.fail
# refuses them. An infinite value is not missing and stays an error.

na_rules <- c("na.omit", "na.exclude", "na.fail")

# The rule's name, from the function (stats::na.omit, ...) or the name.
check_na_action <- function(x, name = "na.action") {
  if (is.function(x)) {
    for (rule in na_rules) {
      if (identical(x, getExportedValue("stats", rule))) return(rule)
    }
  } else if (is.character(x) && length(x) == 1L && x %in% na_rules) {
    return(x)
  }
  stop_arg(name, "must be na.omit, na.exclude or na.fail (the function or its name)")
}

# `input` (pairs `d`, standard errors `se`, ids) without the pairs that
# have a missing value, and `na_action` as lm() keeps it: the dropped rows,
# named by their row names (or numbers), of class "omit" or "exclude";
# NULL when none was dropped. Under na.exclude the ids stay those of every
# input row, as the padded tables show them. `name` is the argument that
# holds the data.
drop_missing <- function(input, rule, name = "w1") {
  d <- input$d
  se <- input$se
  if (!anyNA(d$w1) && !anyNA(d$w2)) return(input)
  check_not_infinite(d, name)
  labels <- if (name == "w1") c("w1", "w2") else rep(name, 2L)
  missing <- is.na(d$w1) | is.na(d$w2)
  omitted <- which(missing)
  if (rule == "na.fail") {
    first <- omitted[1]
    culprit <- if (!is.null(se) && is.na(se$se1[first])) "se1" else if (!is.null(se) && is.na(se$se2[first])) "se2" else
      labels[if (is.na(d$w1[first])) 1L else 2L]
    stop_row(culprit, "is missing (NA) at ", first, "; na.action = na.omit leaves such pairs out")
  }
  kept <- which(!missing)
  names(omitted) <- row_labels(input$ids, length(missing))[omitted]
  input$na_action <- structure(omitted, class = if (rule == "na.exclude") "exclude" else "omit")
  input$d <- list(w1 = d$w1[kept], w2 = d$w2[kept])
  if (!is.null(se)) input$se <- lapply(se, `[`, kept)
  if (rule == "na.omit") input$ids <- kept_ids(input$ids, kept, length(missing))
  input
}

# The row names of n input rows, or their numbers.
row_labels <- function(ids, n) ids$row_names %||% as.character(seq_len(n))

# The ids of the rows `kept` of n input rows, as na.omit leaves them: the
# rows keep their row names (or numbers), so they say which input rows
# they are.
kept_ids <- function(ids, kept, n) {
  out <- list(row_names = row_labels(ids, n)[kept])
  if (length(ids$column)) out$column <- lapply(ids$column, `[`, kept)
  out
}

# Missing values may pass, infinite ones not: the error names the first.
# The sum is finite for most data, which spares the full test.
check_not_infinite <- function(d, name = "w1") {
  labels <- if (name == "w1") c("w1", "w2") else rep(name, 2L)
  for (k in 1:2) {
    x <- d[[k]]
    if (is.finite(sum(x))) next
    bad <- which(is.infinite(x))
    if (length(bad)) {
      stop_row(labels[k], "must be finite or missing; ", bad[1], paste0(" is ", format(x[bad[1]])))
    }
  }
  invisible(d)
}

# A fit's record of what it left out: NULL, or distinct row numbers of
# class "omit" or "exclude".
check_fit_na_action <- function(x, name) {
  if (is.null(x)) return(invisible())
  ok <- (inherits(x, "omit") || inherits(x, "exclude")) && is.numeric(x) && length(x) &&
    all(is.finite(x)) && all(x >= 1) && all(x == round(x)) && !anyDuplicated(x)
  if (!ok) stop_arg(name, "must be NULL or the distinct row numbers left out, of class \"omit\" or \"exclude\"")
  invisible()
}

# Indices of the kept rows at their place among all input rows, NA at the
# left-out ones (under na.exclude); 1:n otherwise.
pad_index <- function(na_action, n) {
  if (!inherits(na_action, "exclude")) return(seq_len(n))
  rows <- rep(NA_integer_, n + length(na_action))
  rows[-na_action] <- seq_len(n)
  rows
}

# The rows of a posterior table that belong to the fitted pairs: a table
# padded under na.exclude loses its NA rows.
fitted_rows <- function(table, na_action, n) {
  if (!inherits(na_action, "exclude") || !is.data.frame(table) || nrow(table) != n + length(na_action)) {
    return(table)
  }
  table[!is.na(pad_index(na_action, n)), , drop = FALSE]
}

# The rows of a table of every input row (a data frame, matrix, list of
# columns or vector) that are in the posterior table: all but those left
# out under na.omit.
kept_rows <- function(x, na_action) {
  if (is.null(x) || !inherits(na_action, "omit")) return(x)
  drop <- -as.integer(na_action)
  if (is.data.frame(x) || is.matrix(x)) return(x[drop, , drop = FALSE])
  if (is.list(x)) return(lapply(x, `[`, drop))
  x[drop]
}

# The number of input rows a fit's tables have.
output_rows <- function(fit, n) n + if (inherits(fit$na.action, "exclude")) length(fit$na.action) else 0L

# "(3 pairs left out for missing values)", or nothing.
dropped_text <- function(na_action) {
  if (!length(na_action)) return(NULL)
  count <- length(na_action)
  sprintf("(%d pair%s left out for missing values%s)", count, if (count == 1L) "" else "s",
    if (inherits(na_action, "exclude")) ", kept as NA rows in fitted(), residuals() and predict()" else "")
}

# The input as na.omit leaves it: under na.exclude the ids are cut to the
# kept pairs, each named by its input row, and the record becomes "omit".
as_omitted <- function(input) {
  na_action <- input$na_action
  if (!inherits(na_action, "exclude")) return(input)
  n_all <- length(input$d$w1) + length(na_action)
  input$ids <- kept_ids(input$ids, seq_len(n_all)[-na_action], n_all)
  input$na_action <- structure(as.integer(na_action), names = names(na_action), class = "omit")
  input
}
