# Argument checks shared by every exported function. Each stops with an
# error that names the offending argument, so nothing unchecked reaches the
# compiled routines, which trust every length they are given.

`%||%` <- function(a, b) if (is.null(a)) b else a

#' Errors as conditions, to catch by class
#'
#' Every error about an argument of the package's functions (a wrong type,
#' length or range, a value that is not finite, a missing value under
#' `na.action = na.fail`, a standard error that is not positive, ...) is a
#' condition of class `dorvane_arg_error` (then `"error"`, `"condition"`),
#' so a caller can catch these apart from other errors with
#' `tryCatch(..., dorvane_arg_error = function(e) ...)` and read what went
#' wrong from its fields rather than from the message:
#' * `arg`: the argument, as the message names it (`"w1"`, `"sigma"`,
#'   `"newdata$w1"`, ...);
#' * `detail`: the message after the argument's name; the message is
#'   `` `arg` `` followed by `detail`.
#'
#' An error about one pair (an observation that is infinite, missing under
#' `na.fail` or too far from zero, a standard error that is not positive)
#' is also of class `dorvane_row_error`, first, and carries the pair's
#' number in one of two fields:
#' * `row`: its row in the data as the call was given them, counting the
#'   rows that missing values would leave out;
#' * `pair`: its place among the pairs the fit kept, once those with
#'   missing values were left out (as in `fitted()`, or the fit's data).
#'
#' The classes and these fields are kept as they are across versions; the
#' wording of the messages may change. Errors that are not about an
#' argument (a fit that cannot be made, workers that fail) are plain
#' errors, or classes of their own.
#'
#' @name dorvane_conditions
#' @aliases dorvane_arg_error dorvane_row_error
#' @examples
#' d <- data.frame(w1 = c(0.5, NA, 1e200, -1), w2 = c(1, 0.2, 0.3, -2))
#' # Row 3 is too far from zero to fit (row 2, missing, is left out).
#' tryCatch(dorvane_fit(d, sigma = c(1, 0, 1), prior = "normal"),
#'   dorvane_row_error = function(e) c(arg = e$arg, row = e$row))
#' # Any argument error, by the argument it names.
#' tryCatch(dorvane_fit(d$w1, d$w2[-1], sigma = c(1, 0, 1)),
#'   dorvane_arg_error = function(e) e$arg)
NULL

# The errors are conditions of class "dorvane_arg_error" whose fields say
# what the message says in words: `arg`, the argument, and `detail`, the
# message after its name. Those about one observation are also of class
# "dorvane_row_error" and carry its number (see stop_row()). The command
# line words them in its own terms from these fields (cli_wording()).
stop_arg <- function(name, ...) {
  stop(arg_error(name, paste0(...)))
}

arg_error <- function(name, detail, class = NULL, ...) {
  errorCondition(sprintf("`%s` %s", name, detail), arg = name, detail = detail, ...,
    class = c(class, "dorvane_arg_error"), call = NULL)
}

# An argument error about one observation, `at`, which the message calls
# `noun` `at` between `before` and `after`. `counts` says what `at` counts:
# "row", the rows of the data as the call was given them (before pairs
# with missing values are left out), or "pair", the pairs the fit kept.
# The condition carries `at` as its field of that name and the text around
# it as `context`.
stop_row <- function(name, before, at, after, counts = c("row", "pair"), noun = "observation") {
  counts <- match.arg(counts)
  fields <- list(context = c(before, after))
  fields[[counts]] <- at
  stop(do.call(arg_error, c(list(name, paste0(before, noun, " ", at, after), "dorvane_row_error"), fields)))
}

# Stops naming the first of `names` that the calling function was not given.
check_given <- function(names, env = parent.frame()) {
  for (name in names) {
    if (eval(call("missing", as.name(name)), env)) stop_arg(name, "must be given")
  }
}

# A plain double vector: numeric (double or integer) and not a factor.
check_numeric <- function(x, name) {
  if (is.null(x)) stop_arg(name, "must not be NULL")
  if (!is.numeric(x)) stop_arg(name, "must be a numeric vector, not ", class(x)[1])
  as.double(x)
}

# The count handed to the routines is a 32-bit int.
check_count <- function(n, name = "w1") {
  if (n > .Machine$integer.max) {
    stop_arg(name, "has ", format(n, scientific = FALSE),
      " observations, more than the ", .Machine$integer.max, " one call can take")
  }
  as.integer(n)
}

# Two data vectors of equal length; non-finite values are kept.
check_pair <- function(w1, w2, name1 = "w1", name2 = "w2") {
  w1 <- check_numeric(w1, name1)
  w2 <- check_numeric(w2, name2)
  if (length(w1) != length(w2)) {
    stop_arg(name2, "must have the same length as `", name1, "` (",
      length(w2), " vs ", length(w1), ")")
  }
  check_count(length(w1), name1)
  list(w1 = w1, w2 = w2)
}

# A finite number of a given length.
check_finite <- function(x, name, len) {
  x <- check_numeric(x, name)
  if (length(x) != len) stop_arg(name, "must have length ", len, ", not ", length(x))
  if (!all(is.finite(x))) stop_arg(name, "must be finite (no NA, NaN or Inf)")
  x
}

# A covariance as the packed triple (m11, m12, m22), given either as three
# numbers or as a symmetric 2 x 2 matrix. `definite` asks for positive
# definite ("pd") or positive semi-definite ("psd"). Definiteness is
# judged on the correlation, so it holds at any scale; `for_module` also
# asks that the determinant the compiled routines form, m11 m22 - m12^2,
# be a positive normal double (not overflowing or underflowing), since
# they take the covariance as it is. The fit and the posterior standardise
# first and need only the scale-free condition.
check_covariance <- function(x, name, definite = c("pd", "psd"), for_module = TRUE) {
  definite <- match.arg(definite)
  if (is.null(x)) stop_arg(name, "must not be NULL")
  if (is.matrix(x)) {
    if (!identical(dim(x), c(2L, 2L))) {
      stop_arg(name, "must be a 2 x 2 matrix or three numbers (m11, m12, m22)")
    }
    x <- check_finite(as.vector(x), name, 4L)
    if (abs(x[2] - x[3]) > 1e-12 * max(abs(x))) stop_arg(name, "must be symmetric")
    x <- x[c(1, 2, 4)]
  } else {
    x <- check_numeric(x, name)
    if (length(x) != 3L) {
      stop_arg(name, "must be a 2 x 2 matrix or three numbers (m11, m12, m22), not length ", length(x))
    }
    x <- check_finite(x, name, 3L)
  }
  r <- if (x[1] > 0 && x[3] > 0) x[2] / sqrt(x[1]) / sqrt(x[3]) else if (x[2] == 0) 0 else Inf
  ok <- if (definite == "pd") {
    x[1] > 0 && x[3] > 0 && 1 - r * r > 0
  } else {
    x[1] >= 0 && x[3] >= 0 && 1 - r * r >= 0
  }
  if (!ok) {
    stop_arg(name, "must be positive ", if (definite == "pd") "definite" else "semi-definite",
      " (variances ", format(x[1]), " and ", format(x[3]), ", correlation ", format(r), ")")
  }
  det <- x[1] * x[3] - x[2] * x[2]
  if (for_module && definite == "pd" && !(is.finite(det) && det >= .Machine$double.xmin)) {
    stop_arg(name, "has a determinant (", format(det), ") that ",
      if (is.finite(det)) "underflows" else "overflows",
      " in double precision: rescale the data and the covariances (dorvane_fit() and ",
      "the posterior functions do this themselves)")
  }
  x
}

# A probability in [0, 1].
check_probability <- function(p, name) check_scalar(p, name, "probability")

# (p, v11, rho, v22): p in [0, 1], variances positive, |rho| < 1.
check_par <- function(par) {
  par <- check_finite(par, "par", 4L)
  if (par[1] < 0 || par[1] > 1) stop_arg("par", "[1] (p) must lie in [0, 1], not ", format(par[1]))
  if (par[2] <= 0 || par[4] <= 0) stop_arg("par", "[2] and [4] (v11, v22) must be positive")
  if (abs(par[3]) >= 1) stop_arg("par", "[3] (rho) must lie in (-1, 1), not ", format(par[3]))
  par
}

# A weight per observation: one number (recycled) or n of them.
check_weight <- function(weight, n) {
  weight <- check_finite_values(check_numeric(weight, "weight"), "weight")
  if (length(weight) == 1L) return(rep_len(weight, n))
  if (length(weight) != n) stop_arg("weight", "must have length 1 or ", n, ", not ", length(weight))
  weight
}

# Data for the fit or the posterior: two vectors, or in `w1` alone a
# two-column matrix, data frame or list (columns w1 and w2 if so named).
as_pair <- function(w1, w2, name = "w1") {
  if (is.null(w1)) stop_arg(name, "must not be NULL")
  if (is.null(w2) && (is.matrix(w1) || is.list(w1))) {
    labels <- if (is.matrix(w1)) colnames(w1) else names(w1)
    width <- if (is.matrix(w1)) ncol(w1) else length(w1)
    cols <- if (all(c("w1", "w2") %in% labels)) c("w1", "w2") else 1:2
    if (is.numeric(cols) && width != 2L) {
      stop_arg(name, "must have two columns (w1, w2) when `w2` is not given, not ", width)
    }
    first <- if (is.list(w1)) w1[[cols[1]]] else w1[, cols[1]]
    second <- if (is.list(w1)) w1[[cols[2]]] else w1[, cols[2]]
    return(check_pair(first, second, paste0(name, "$w1"), paste0(name, "$w2")))
  }
  if (is.null(w2)) stop_arg("w2", "must not be NULL when `", name, "` is a vector")
  check_pair(w1, w2)
}

# Every value finite (no NA, NaN or Inf); the error names the first that
# is not, counted as `counts` says (see stop_row()). The sum is finite for
# most data, which spares the full test.
check_finite_values <- function(x, name, counts = "row") {
  if (is.finite(sum(x))) return(invisible(x))
  bad <- which(!is.finite(x))
  if (length(bad)) stop_row(name, "must be finite; ", bad[1], paste0(" is ", format(x[bad[1]])), counts)
  invisible(x)
}

# The pairs handed to the compiled routines by the low-level wrappers:
# what the routines make of a non-finite value is no answer to give.
check_finite_pair <- function(w1, w2) {
  d <- check_pair(w1, w2)
  check_finite_values(d$w1, "w1")
  check_finite_values(d$w2, "w2")
  d
}

# The fit needs every observation of the pairs it kept finite, and small
# enough that its square is (the gradient sums w1^2, w1*w2, w2^2); name the
# first one that is not.
check_all_finite <- function(d) {
  for (name in c("w1", "w2")) {
    x <- d[[name]]
    check_finite_values(x, name, "pair")
    if (!is.finite(sum(x * x))) {
      big <- which(abs(x) > 1e150)[1]
      stop_row(name, "is too large to fit; ", big, paste0(" is ", format(x[big]), " (rescale the data and sigma)"),
        "pair")
    }
  }
  invisible(d)
}

# A fit squares its data in the noise's standard units (the moments, the
# likelihood), and so does a posterior, so each value must be small enough
# there; checked before missing pairs are left out, so the observation
# named is the input's row. Missing and infinite values are left to their
# own checks. `names`: the arguments that hold the two coordinates;
# `posterior`: for a posterior, with `z` if d holds z-scores.
check_squareable <- function(d, sigma, names = c("w1", "w2"), posterior = FALSE, z = FALSE) {
  limit <- 1e150 * sqrt(sigma[c(1, 3)])
  for (k in 1:2) {
    x <- d[[k]]
    big <- first_far(x, limit[k])
    if (!is.na(big)) {
      if (posterior) {
        stop_row(names[k], "is too far from zero for a posterior; ", big, paste0(" is ", format(x[big]),
          if (z) " standard errors" else "",
          " (more than 1e150 noise standard deviations, the limit of the fit too; ",
          "leave such pairs out, or check the data's units)"))
      }
      if (z) {
        stop_row(names[k], "is too far from zero for its standard error to fit; ", big, paste0(" is ",
          format(x[big]), " standard errors (more than 1e150: leave such pairs out, or check the data's units)"))
      }
      stop_row(names[k], "is too large next to `sigma` to fit; ", big, paste0(" is ",
        format(x[big]), " (more than 1e150 noise standard deviations: rescale the data and sigma)"))
    }
  }
  invisible(d)
}

# The first finite value of x beyond `limit` in size (at or beyond it
# unless `strict`), NA if none. min and max pass over the data without a
# copy; the full test runs only when they reach the limit (or are not
# finite).
first_far <- function(x, limit, strict = TRUE) {
  top <- suppressWarnings(max(-min(x, na.rm = TRUE), max(x, na.rm = TRUE)))
  if (if (strict) top <= limit else top < limit) return(NA_integer_)
  far <- which(is.finite(x) & (if (strict) abs(x) > limit else abs(x) >= limit))
  if (length(far)) far[1] else NA_integer_
}

# One number of a kind: what each kind must be, and the phrase that says
# so. The R functions and the command line check their scalars here;
# `fail` is how the caller reports (the command line names options
# without backticks).
scalar_kinds <- list(
  whole = list(ok = function(x) x >= 1 && x == round(x) && x <= .Machine$integer.max,
    says = "must be a whole number >= 1", integer = TRUE),
  count = list(ok = function(x) x >= 0 && x == round(x) && x <= .Machine$integer.max,
    says = "must be a whole number >= 0", integer = TRUE),
  rate = list(ok = function(x) x > 0 && x <= 1, says = "must lie in (0, 1]"),
  probability = list(ok = function(x) x >= 0 && x <= 1, says = "must lie in [0, 1]"),
  fraction = list(ok = function(x) x > 0 && x < 1, says = "must lie inside (0, 1)"),
  positive = list(ok = function(x) x > 0, says = "must be positive"),
  nullweight = list(ok = function(x) x >= 1, says = "must be at least 1 (1 is plain maximum likelihood)"),
  correlation = list(ok = function(x) abs(x) < 1, says = "must lie inside (-1, 1)")
)

check_scalar <- function(x, name, kind, fail = stop_arg) {
  rule <- scalar_kinds[[kind]]
  x <- check_finite(x, name, 1L)
  if (!rule$ok(x)) fail(name, rule$says, ", not ", format(x))
  if (isTRUE(rule$integer)) as.integer(x) else x
}

check_whole <- function(x, name) check_scalar(x, name, "whole")

# TRUE or FALSE, nothing else (NA included).
check_flag <- function(x, name) {
  if (!is.logical(x) || length(x) != 1L || is.na(x)) {
    stop_arg(name, "must be TRUE or FALSE, not ",
      if (is.atomic(x) && length(x) == 1L) format(x) else paste(class(x)[1], "of length", length(x)))
  }
  x
}

# One of `choices`, given as a string; the default (all of `choices`, as
# a function's formal lists them) picks the first, as match.arg() does.
check_choice <- function(x, name, choices) {
  if (identical(x, choices)) return(choices[1])
  if (!is.character(x) || length(x) != 1L || is.na(x) || !x %in% choices) {
    stop_arg(name, "must be one of ", paste0("\"", choices, "\"", collapse = ", "), ", not ",
      if (is.atomic(x) && length(x) == 1L) format(x) else paste(class(x)[1], "of length", length(x)))
  }
  x
}

# The penalty weight on the null: a finite number >= 1.
check_nullweight <- function(x) check_scalar(x, "nullweight", "nullweight")

# Parameters held fixed: a named numeric vector with names among p, v11,
# rho, v22, each inside its range. NULL or empty for none.
check_fixed <- function(fixed) {
  if (is.null(fixed) || !length(fixed)) return(stats::setNames(double(0), character(0)))
  if (is.list(fixed)) fixed <- unlist(fixed)
  fixed <- stats::setNames(check_numeric(fixed, "fixed"), names(fixed))
  known <- parameter_names
  if (is.null(names(fixed)) || any(!names(fixed) %in% known) || anyDuplicated(names(fixed))) {
    stop_arg("fixed", "must be named, with names among p, v11, rho, v22 (each at most once)")
  }
  if (!all(is.finite(fixed))) stop_arg("fixed", "must be finite")
  ranges <- list(p = "inside (0, 1)", v11 = "positive", rho = "inside (-1, 1)", v22 = "positive")
  ok <- c(p = function(x) x > 0 && x < 1, v11 = function(x) x > 0, rho = function(x) abs(x) < 1,
    v22 = function(x) x > 0)
  for (name in names(fixed)) {
    if (!ok[[name]](fixed[[name]])) {
      hint <- if (name == "p") " (test p = 0 with dorvane_signal_test())" else ""
      stop_arg("fixed", "[\"", name, "\"] must be ", ranges[[name]], ", not ", format(fixed[[name]]), hint)
    }
  }
  fixed[known[known %in% names(fixed)]]
}

# A field of a fit, checked by the validator of the argument it came from;
# the error names the field.
check_fit_field <- function(x, check, name, field) {
  tryCatch(check(x), error = function(e) {
    stop_arg(paste0(name, "$", field), "is not valid: ", if (inherits(e, "dorvane_arg_error")) e$detail else
      conditionMessage(e))
  })
}

# A noise correlation: one finite number inside (-1, 1).
check_correlation <- function(x, name = "cor") check_scalar(x, name, "correlation")

# The scale on which effects are exchangeable, for estimates with standard
# errors: "own" or "z", one the prior `family` takes; NULL picks its
# default. NULL for pairs with one sigma, where the two are the same model.
check_effect_scale <- function(x, family, input) {
  if (is.null(input$se)) {
    if (!is.null(x)) stop_arg("effect_scale", "applies to estimates with standard errors only")
    return(NULL)
  }
  if (is.null(x)) return(family$default_effect_scale)
  if (!is.character(x) || length(x) != 1L || is.na(x) || !x %in% c("own", "z")) {
    stop_arg("effect_scale", "must be \"own\" or \"z\"")
  }
  if (!x %in% family$effect_scales) {
    stop_arg("effect_scale", "must be ", paste0("\"", family$effect_scales, "\"", collapse = " or "), " for the ",
      family$name, " prior (see ?dorvane_fit, \"Estimates with standard errors\")")
  }
  x
}

# n standard errors, positive and finite. `complete = FALSE` lets a missing
# one through (its pair's posterior is NaN). `counts`: what the pair's
# number in the error counts (see stop_row()).
check_standard_errors <- function(x, name, n, complete = TRUE, counts = "row") {
  x <- check_numeric(x, name)
  if (length(x) != n) stop_arg(name, "must have one value per pair (", n, "), not ", length(x))
  bad <- which(if (complete) !is.finite(x) | x <= 0 else !is.na(x) & !(is.finite(x) & x > 0))
  if (length(bad)) {
    stop_row(name, "must be positive and finite; ", bad[1], paste0(" has ", format(x[bad[1]])), counts, "pair")
  }
  x
}

# Arguments a method takes in `...` only to refuse them by name.
check_no_dots <- function(dots, method, advice = list()) {
  if (!length(dots)) return(invisible())
  labels <- names(dots)
  if (is.null(labels)) labels <- rep("", length(dots))
  name <- if (nzchar(labels[1])) labels[1] else "..."
  extra <- advice[[name]]
  stop_arg(name, "is not an argument of ", method, if (!is.null(extra)) paste0(": ", extra))
}

# The ids a fit keeps for its n pairs (see pair_ids()): NULL, or a list of
# unique row names and a one-column list of ids.
check_fit_ids <- function(ids, n, name) {
  if (is.null(ids)) return(NULL)
  rows <- ids$row_names
  column <- ids$column
  ok <- is.list(ids) &&
    (is.null(rows) || (is.character(rows) && length(rows) == n && !anyNA(rows) && !anyDuplicated(rows))) &&
    (is.null(column) || (is.list(column) && length(column) == 1L && !is.null(names(column)) &&
      is.atomic(column[[1]]) && length(column[[1]]) == n))
  if (!ok) stop_arg(name, "must be NULL or the ids of the fit's ", n, " pairs")
  ids
}
