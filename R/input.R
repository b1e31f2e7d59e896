# The pairs a fit or a posterior works on, from what the user has: either
# the pairs with one noise covariance for all, or estimates with a
# standard error each (standardised to z-scores, whose noise covariance is
# the correlation matrix [[1, cor], [cor, 1]]), and the ids of the pairs.

# Columns that mark a table of estimates with standard errors.
estimate_columns <- c("b1", "b2", "se1", "se2")

# For dorvane_fit(): the z-scores or pairs `d`, the noise covariance
# (`cor` NULL: to be estimated, cor_missing = TRUE, 0 meanwhile),
# `sigma` (packed), the standard errors `se` (NULL with one sigma), the
# `ids`, the `coordinates`' names and the missing-value rule `na_rule`
# with what it left out (`na_action`, see drop_missing()). `sigma` is NULL
# when the caller was not given one. With `data`, `w1`, `w2`, `se1`, `se2`
# name its columns, and `columns` keeps those names.
fit_input <- function(w1, w2, sigma, se1, se2, cor, id, na_rule = "na.omit", data = NULL) {
  check_given("w1")
  if (is.null(data) && is.character(w1) && length(w1) == 1L) {
    stop_arg("w1", "is a name (\"", w1, "\"): give the table whose columns it names as `data`")
  }
  named <- if (!is.null(data)) named_columns(data, w1, w2, se1, se2)
  if (!is.null(named)) {
    for (role in c("w1", "w2", "se1", "se2")) assign(role, named$values[[role]])
  }
  per_pair <- !is.null(se1) || !is.null(se2) || is_estimate_table(w1, w2)
  if (per_pair && !is.null(sigma)) {
    stop_arg("sigma", "must not be given with per-pair standard errors `se1`, `se2` ",
      "(their noise correlation is `cor`)")
  }
  if (!per_pair && is.null(sigma)) {
    stop_arg("sigma", "must be given (or per-pair standard errors `se1` and `se2`)")
  }
  labels <- named$labels %||% role_labels
  input <- if (per_pair) {
    standardise(w1, w2, se1, se2, if (is.null(cor)) 0 else check_correlation(cor), complete = FALSE, labels = labels)
  } else {
    pair <- if (is.null(named)) as_pair(w1, w2) else check_pair(w1, w2, labels[["w1"]], labels[["w2"]])
    list(d = pair, sigma = check_covariance(sigma, "sigma", for_module = FALSE), se = NULL)
  }
  if (is.null(named)) {
    input$ids <- pair_ids(w1, length(input$d$w1), id)
    input$frame <- input_frame(w1, w2, se1, se2)
    input$coordinates <- coordinate_names(w1, w2, per_pair)
  } else {
    input$ids <- pair_ids(data, length(input$d$w1), id, "data")
    input$frame <- data
    input$coordinates <- unname(named$columns[c("w1", "w2")])
    input$columns <- named$columns
  }
  input$cor_missing <- per_pair && is.null(cor)
  input$na_rule <- na_rule
  # Before missing pairs are left out, so the observation named is the
  # input's row.
  check_not_infinite(input$d)
  check_squareable(input$d, input$sigma, z = per_pair)
  drop_missing(input, na_rule)
}

# The arguments that hold the pairs and their standard errors, as errors
# name them.
role_labels <- c(w1 = "w1", w2 = "w2", se1 = "se1", se2 = "se2")

# The columns of a table `data` that `w1`, `w2` (and `se1`, `se2`) name:
# their `values`, their `labels` for errors (`data$beta_liver`) and the
# `columns`' names by role, as the fit keeps them for new data.
named_columns <- function(data, w1, w2, se1, se2, name = "data") {
  if (!is.data.frame(data) && !is.matrix(data) && !(is.list(data) && !is.null(names(data)))) {
    stop_arg(name, "must be a data frame or matrix with named columns, not ", class(data)[1])
  }
  present <- if (is.matrix(data)) colnames(data) else names(data)
  roles <- list(w1 = w1, w2 = w2, se1 = se1, se2 = se2)
  if (is.null(w2)) stop_arg("w2", "must name a column of `", name, "`, as `w1` does")
  roles <- roles[!vapply(roles, is.null, NA)]
  for (role in names(roles)) {
    col <- roles[[role]]
    if (!is.character(col) || length(col) != 1L || is.na(col)) {
      stop_arg(role, "must be the name of a column of `", name, "` when `", name, "` is given")
    }
    if (!col %in% present) stop_arg(role, "names no column of `", name, "`: \"", col, "\"")
  }
  columns <- unlist(roles)
  list(
    values = lapply(columns, function(col) if (is.matrix(data)) data[, col] else data[[col]]),
    labels = c(stats::setNames(paste0(name, "$", columns), names(columns)), role_labels[setdiff(names(role_labels), names(columns))]),
    columns = columns
  )
}

# The names of the two coordinates: the columns of a table given as `w1`,
# otherwise b1, b2 for estimates with standard errors and w1, w2 for pairs.
coordinate_names <- function(w1, w2, per_pair) {
  if (is.null(w2) && (is.matrix(w1) || is.list(w1)) && !is_estimate_table(w1, w2)) {
    labels <- if (is.matrix(w1)) colnames(w1) else names(w1)
    if (all(c("w1", "w2") %in% labels)) return(c("w1", "w2"))
    if (length(labels) >= 2L && all(nzchar(labels[1:2])) && !anyNA(labels[1:2])) return(labels[1:2])
  }
  if (per_pair) c("b1", "b2") else c("w1", "w2")
}

# For the posterior under a fit: new pairs in the form the fit was made
# in. `name` is the argument that holds them; with `data`, `w1`, `w2`,
# `se1`, `se2` name its columns (as for fit_input()).
posterior_input <- function(fit, w1, w2, se1, se2, id, name = "w1", na_rule = fit$na_rule %||% "na.omit",
                            data = NULL) {
  named <- if (!is.null(data)) named_columns(data, w1, w2, se1, se2, name)
  if (!is.null(named)) {
    for (role in c("w1", "w2", "se1", "se2")) assign(role, named$values[[role]])
  }
  per_pair <- isTRUE(fit$per_pair_se)
  given_se <- !is.null(se1) || !is.null(se2) || is_estimate_table(w1, w2)
  if (given_se && !per_pair) {
    stop_arg(if (is.null(se1) && is.null(se2)) name else "se1",
      "holds standard errors, but the fit was made with one `sigma`: give the pairs alone")
  }
  if (per_pair && !given_se) {
    stop_arg(name, "must hold estimates with standard errors (columns ",
      paste(fit$columns %||% estimate_columns, collapse = ", "), ", or `se1` and `se2`), as the fit was made")
  }
  labels <- named$labels
  input <- if (per_pair) {
    standardise(w1, w2, se1, se2, fit$sigma[1, 2], complete = FALSE, name = name, labels = labels %||% role_labels)
  } else {
    list(d = if (is.null(labels)) as_pair(w1, w2, name) else check_pair(w1, w2, labels[["w1"]], labels[["w2"]]),
      se = NULL)
  }
  check_not_infinite(input$d, name)
  coords <- if (!is.null(labels)) unname(labels[c("w1", "w2")]) else if (name == "w1") c("w1", "w2") else
    paste0(name, "$", if (per_pair) c("b1", "b2") else c("w1", "w2"))
  check_squareable(input$d, packed(fit$sigma), coords, posterior = TRUE, z = per_pair)
  # Under a null with widths the fit's z-scores and standard errors carry
  # its widths (with one sigma, its sigma does).
  widths <- fit_null_widths(fit)
  if (per_pair && any(widths != 1)) {
    input[c("d", "se")] <- apply_null_factors(input$d, NULL, input$se, widths)[c("d", "se")]
  }
  input$ids <- if (is.null(named)) pair_ids(w1, length(input$d$w1), id, name) else
    pair_ids(data, length(input$d$w1), id, name)
  input$name <- name
  drop_missing(input, na_rule, name)
}

# New data in a table with the columns the fit was made from (its
# `columns`, when the fit named them): the posterior_input() of those
# columns; NULL when the table lacks them.
posterior_input_named <- function(fit, table, id, name, na_rule) {
  cols <- fit$columns
  present <- if (is.matrix(table)) colnames(table) else names(table)
  if (is.null(cols) || !all(cols %in% present)) return(NULL)
  role <- function(r) if (r %in% names(cols)) cols[[r]]
  posterior_input(fit, role("w1"), role("w2"), role("se1"), role("se2"), id, name, na_rule, data = table)
}

is_estimate_table <- function(w1, w2) {
  is.null(w2) && (is.matrix(w1) || is.list(w1)) &&
    all(estimate_columns %in% (if (is.matrix(w1)) colnames(w1) else names(w1)))
}

# z = b / se, each pair with noise correlation `cor`. A missing standard
# error gives a missing z, which drop_missing() handles as a missing
# estimate (`complete` refuses it).
standardise <- function(w1, w2, se1, se2, cor, complete, name = "w1", labels = role_labels) {
  if (is_estimate_table(w1, w2)) {
    for (arg in c("se1", "se2")) {
      if (!is.null(get(arg))) stop_arg(arg, "is given twice: as an argument and as a column of `", name, "`")
    }
    column <- function(col) if (is.matrix(w1)) w1[, col] else w1[[col]]
    b_names <- paste0(name, "$", c("b1", "b2"))
    b <- check_pair(column("b1"), column("b2"), b_names[1], b_names[2])
    se_names <- paste0(name, "$", c("se1", "se2"))
    se1 <- column("se1")
    se2 <- column("se2")
  } else {
    if (is.null(se1)) stop_arg("se1", "must be given with `se2`")
    if (is.null(se2)) stop_arg("se2", "must be given with `se1`")
    b <- if (identical(labels, role_labels)) as_pair(w1, w2, name) else check_pair(w1, w2, labels[["w1"]], labels[["w2"]])
    b_names <- unname(labels[c("w1", "w2")])
    se_names <- unname(labels[c("se1", "se2")])
  }
  n <- length(b$w1)
  se <- list(
    se1 = check_standard_errors(se1, se_names[1], n, complete),
    se2 = check_standard_errors(se2, se_names[2], n, complete)
  )
  z <- list(w1 = b$w1 / se$se1, w2 = b$w2 / se$se2)
  check_finite_ratios(b, se, z, b_names, se_names)
  list(d = z, sigma = c(1, cor, 1), se = se)
}

# An estimate over its standard error that overflows a double (1e300 over
# 1e-200) is not an infinite estimate: the error names both and their
# values.
check_finite_ratios <- function(b, se, z, b_names, se_names) {
  for (k in 1:2) {
    if (is.finite(sum(z[[k]]))) next
    bad <- which(is.infinite(z[[k]]) & is.finite(b[[k]]))
    if (length(bad)) {
      stop_row(b_names[k], paste0("over `", se_names[k], "` is too large a z-score to hold; "), bad[1],
        sprintf(" is %s / %s (leave such pairs out, or check the data's units)", format(b[[k]][bad[1]]),
          format(se[[k]][bad[1]])))
    }
  }
}

# The ids of n pairs: the row names of a data frame or matrix, or the
# names of a vector (when unique), and, if `id` is given, an id column:
# `id` names a column of the data, or holds one id per pair. NULL when
# there are neither.
pair_ids <- function(x, n, id = NULL, name = "w1") {
  row_names <- if (is.data.frame(x)) {
    if (.row_names_info(x) > 0L) row.names(x)
  } else if (is.matrix(x)) {
    rownames(x)
  } else if (is.atomic(x)) {
    names(x)
  }
  if (!is.null(row_names) && (anyNA(row_names) || anyDuplicated(row_names))) row_names <- NULL
  column <- NULL
  if (!is.null(id)) {
    labels <- if (is.matrix(x)) colnames(x) else if (is.list(x)) names(x)
    if (is.character(id) && length(id) == 1L && id %in% labels) {
      column <- stats::setNames(list(if (is.matrix(x)) x[, id] else x[[id]]), id)
    } else if (is.atomic(id) && length(id) == n) {
      column <- list(id = id)
    } else {
      stop_arg("id", "must name a column of `", name, "` or hold one id per pair (", n, ")")
    }
  }
  if (is.null(row_names) && is.null(column)) return(NULL)
  list(row_names = row_names, column = column)
}
