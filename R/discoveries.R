#' The pairs to follow up, at a stated error rate
#'
#' Lists the pairs whose q-value (for `by = "signal"`) or s-value (for the
#' sign of coordinate 1 or 2) is at most `fdr`, in order of evidence
#' (smallest `lfdr`, or `lfsr1`, `lfsr2`, first); likewise the pairs with
#' an effect in one coordinate only, and the pairs whose two effects
#' differ (see `by`). Under the fitted prior
#' the expected proportion of false discoveries in the list, pairs without
#' signal (or, for the signs, pairs that are zero or have the other sign in
#' that coordinate), is at most `fdr`: the list is the longest run of the
#' strongest pairs whose mean local rate stays within it. How the lists
#' of one-coordinate and differing effects hold their rate on data the
#' prior does not assume: `bench/results/conditions/RESULTS.md` in the sources.
#'
#' Without `newdata`, for a fit made on a `cluster` whose workers still
#' keep its data (see "Workers" in [dorvane_fit()]), each worker computes
#' `lfdr` for its own pairs and sends back only those that can enter the
#' list; the list is the same, bit for bit, as one made in this process.
#'
#' @param fit A [dorvane_fit()] result.
#' @param fdr The target rate, in (0, 1].
#' @param by What a discovery claims: `"signal"` (the pair carries signal),
#'   `"sign1"` or `"sign2"` (the sign of that coordinate's signal is the
#'   sign of its posterior mean), `"only1"` or `"only2"` (the pair has an
#'   effect in that coordinate only: false where that coordinate's effect
#'   is zero or the other's is not; ordered by `lfdr_only1`, one minus the
#'   posterior probability `prob_only1`, with its q-value `qvalue_only1`),
#'   `"differ"` (the two effects differ, and \eqn{\theta_1 - \theta_2}{theta1 -
#'   theta2} has the sign of `mean_diff`: false where they are equal, as
#'   under the null and the mixture's shapes of equal effects, or the
#'   difference has the other sign; ordered by `lfsr_diff`, with its
#'   s-value `svalue_diff`). The differences are in the effects' own units,
#'   so `"differ"` asks about effects measured in the same units.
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
dorvane_discoveries <- function(fit, fdr = 0.05, by = c("signal", "sign1", "sign2", "only1", "only2", "differ"),
                                newdata = NULL, id = NULL) {
  check_given("fit")
  fit <- check_fit(fit)
  fdr <- check_scalar(fdr, "fdr", "rate")
  by <- check_by(by)
  input <- new_or_fitted(fit, newdata, id, "fit")
  # A list holds no left-out pair, so under na.exclude it is the list of
  # the kept pairs, each named by its input row as under na.omit.
  input <- as_omitted(input)
  found <- discovery_table(fit, input, fdr, by, on_workers = is.null(newdata))
  data <- lapply(data_columns(fit, newdata, "fit", na_action = input$na_action), `[`, found$rows)
  beside_data(found$table, data, names(input$ids$column))
}

# The rows of the posterior table in the list, strongest first (and
# which rows of the data they are), with the bits of the whole table's
# rows, computed without the whole table. A list rate never falls as its
# local rate grows, so the list is every pair whose local rate is at most
# some t: only pairs at or below a bound need sorting, and the bound
# doubles until the list ends inside it (find_list()). Every local rate
# is at least lfdr, so pairs with lfdr above a bound need no other rate;
# and a pair's other rates are computed only where they are asked for,
# one column at a time: one-coordinate effects put a listed pair's lfsr
# in the other coordinate near 1, and its s-value needs that rate of
# nearly every pair, but none of their other columns. Only the listed
# pairs get every column. Pairs enter in the order of the data wherever
# they tie, as in the whole table's order, so every cumulative sum runs
# over the same values in the same order.
#
# With `on_workers` (the fit's own data) and the data kept on live
# workers, each worker computes lfdr for its own chunks and keeps it; only
# the pairs at or below a bound come back (see lfdr_below()).
discovery_table <- function(fit, input, fdr, by, on_workers = FALSE) {
  lfdr_at_most <- lfdr_below(fit, input, on_workers, fdr)
  on.exit(lfdr_at_most(NULL))
  local <- discovery_columns[[by]][["local"]]
  store <- rates_below(fit, input, lfdr_at_most)
  found <- find_list(store, lfdr_at_most, local, fdr)
  table <- posterior_rows(input$d, found$listed, fit, input$se)
  table <- with_listed_rates(table, store, found, local)
  finish_list(table, input, found, by)
}

# The local rates of every pair with lfdr <= a bound, each column
# computed in parts, each for the pairs whose lfdr lies above the bound
# it was last asked for (the lists and the s-values ask for growing
# bounds), so nothing is computed twice or merged; from the family's
# rates_chunk() where it has one.
#   below(column, bound, ordered)  every pair with local rate `column` <=
#                      bound: its rows and rates, in the order of the
#                      data (or in any order, unless `ordered`);
#   cover(columns, bound)  computes the rates `columns` up to `bound`,
#                      those that start from the same bound in one pass.
rates_below <- function(fit, input, lfdr_at_most) {
  parts <- list()
  covered <- list()
  cover <- function(columns, bound) {
    columns <- setdiff(columns, "lfdr")
    from <- vapply(columns, function(col) covered[[col]] %||% -Inf, 0)
    for (start in unique(from[from < bound])) {
      cols <- columns[from == start]
      pairs <- lfdr_at_most(bound)
      above <- pairs$x > start
      rows <- pairs$rows[above]
      x <- local_rate_rows(input$d, rows, fit, input$se, cols)
      for (col in cols) {
        parts[[col]] <<- c(parts[[col]], list(list(rows = rows, x = x[[col]], lfdr = pairs$x[above])))
        covered[[col]] <<- bound
      }
    }
  }
  below <- function(column, bound, ordered = TRUE) {
    if (column == "lfdr") return(lfdr_at_most(bound))
    cover(column, bound)
    if (is.null(parts[[column]])) return(list(rows = integer(0), x = double(0)))
    joined <- function(what) unlist(lapply(parts[[column]], `[[`, what), use.names = FALSE)
    x <- joined("x")
    keep <- which(x <= bound & joined("lfdr") <= bound)
    rows <- joined("rows")[keep]
    x <- x[keep]
    if (ordered && length(parts[[column]]) > 1L) {
      ord <- order(rows, method = "radix")
      return(list(rows = rows[ord], x = x[ord]))
    }
    list(rows = rows, x = x)
  }
  list(below = below, cover = cover)
}

# The local rates `columns` of the pairs `rows` alone (a list), with the
# bits of their rows in the whole table.
local_rate_rows <- function(d, rows, fit, se, columns) {
  family <- fit_family(fit)
  model <- family$posterior_model(fit)
  if (is.null(family$rates_chunk)) {
    f <- function(w1, w2, se) family$posterior_chunk(w1, w2, model, se)[columns]
    garbage <- family$posterior_garbage(model)
  } else {
    f <- function(w1, w2, se) family$rates_chunk(w1, w2, model, se, columns)
    # (The chunk's pairs, as the family views them, and its columns.)
    garbage <- 5 + length(columns)
  }
  chunk <- pairs_chunk(list(w1 = d$w1[rows], w2 = d$w2[rows]), if (!is.null(se)) lapply(se, `[`, rows), f)
  fill_by_chunks(length(rows), fit$control$chunk_size, columns, chunk, garbage)
}

# The list at rate `fdr` by the local rate `local`: the candidates at the
# bound where it ends (rows and rates, in the order of the data), their
# list rates, which of them are listed, strongest first (`by_evidence`),
# and their rows of the data (`listed`).
find_list <- function(store, lfdr_at_most, local, fdr) {
  bound <- if (local == "lfdr") signal_list_start(lfdr_at_most, fdr) else fdr
  repeat {
    candidates <- store$below(local, bound)
    rate <- list_error_rate(candidates$x)
    if (bound >= 1 || any(rate > fdr)) break
    bound <- min(1, 2 * bound)
  }
  kept <- which(rate <= fdr)
  by_evidence <- kept[order(candidates$x[kept])]
  list(candidates = candidates, rate = rate, by_evidence = by_evidence, listed = candidates$rows[by_evidence])
}

# The table with the list rates of the listed pairs, each from every pair
# at or below the largest local rate among them (the two sign rates'
# pools in one pass, to the larger of their bounds). The list's own rate
# is the one its candidates gave: the same running sum over the same
# smallest values.
with_listed_rates <- function(table, store, found, local) {
  largest <- function(column) suppressWarnings(max(table[[column]], -Inf, na.rm = TRUE))
  store$cover(unname(error_rate_columns), max(vapply(error_rate_columns, largest, 0)))
  for (col in names(error_rate_columns)) {
    from <- error_rate_columns[[col]]
    table[[col]] <- if (from == local) found$rate[found$by_evidence] else {
      list_error_rate_at(store$below(from, largest(from), ordered = FALSE)$x, table[[from]])
    }
  }
  table
}

# The list checked, with its own rate (if the table has no such column),
# the effect scale and the listed pairs' ids; and their rows of the data.
finish_list <- function(table, input, found, by) {
  listed <- found$listed
  check_posterior_defined(table, input, listed)
  own_rate <- discovery_columns[[by]][["rate"]]
  if (!own_rate %in% names(error_rate_columns)) table[[own_rate]] <- found$rate[found$by_evidence]
  table <- add_effect_scale(table, if (!is.null(input$se)) lapply(input$se, `[`, listed))
  ids <- input$ids
  if (is.null(ids$row_names)) ids$row_names <- listed else ids$row_names <- ids$row_names[listed]
  if (!is.null(ids$column)) ids$column <- lapply(ids$column, `[`, listed)
  list(table = with_ids(table, ids), rows = listed)
}

# Where the signal list's doubling bound starts: the first bound of the
# doubling sequence fdr, 2 fdr, ... at which the mean lfdr of the pairs at
# or below it passes fdr, judged from the pairs fetched for 4 fdr (or the
# last such bound, if none passes there). The list is the same from any
# bound at or past its end (a pair's list rate depends only on the rates
# at or below its own), and the loop checks the end exactly and doubles on
# if the judgement fell short; it only saves the sorts and the scans of
# the bounds before.
signal_list_start <- function(lfdr_at_most, fdr) {
  reach <- min(1, 4 * fdr)
  x <- lfdr_at_most(reach)$x
  bound <- fdr
  while (bound < reach) {
    below <- x[x <= bound]
    if (length(below) && mean(below) > fdr) break
    bound <- min(1, 2 * bound)
  }
  bound
}

# The pairs with lfdr <= bound, as function(bound) giving their rows (in
# the order of the data) and lfdr, for a list at rate `fdr`;
# function(NULL) ends its use. lfdr comes
# from the family's lfdr_chunk() (posterior-table.R), here, or on the
# workers that keep the fit's data: each computes it for its chunks and
# keeps it, and sends back only the pairs in the range asked for that it
# has not sent yet (sending whole columns back costs more than computing
# them here). Workers are used when the shares hold what the chunks need
# (the standard errors, for a fit that has them).
lfdr_below <- function(fit, input, on_workers, fdr) {
  handle <- fit$resident
  # The pairs fetched for the largest bound so far: a smaller bound takes
  # its pairs from them, not from the whole column.
  fetched <- list(bound = -Inf, rows = integer(0), x = double(0))
  from_fetched <- function(bound) {
    keep <- which(fetched$x <= bound)
    list(rows = fetched$rows[keep], x = fetched$x[keep])
  }
  if (!on_workers || !kept_on_workers(fit, input)) {
    lfdr <- NULL
    return(function(bound) {
      if (is.null(bound)) return(invisible(NULL))
      if (bound > fetched$bound) {
        lfdr <<- lfdr %||% check_posterior_defined(list(lfdr = lfdr_column(input$d, fit, input$se)), input)$lfdr
        rows <- which(lfdr <= bound)
        fetched <<- list(bound = bound, rows = rows, x = lfdr[rows])
      }
      from_fetched(bound)
    })
  }
  family <- fit_family(fit)
  store <- paste0(handle$key, "/", new_key("lfdr"))
  ahead <- -Inf
  function(bound) {
    if (is.null(bound)) return(resident_forget(handle, store))
    if (bound > fetched$bound) {
      more <- if (fetched$bound == -Inf) {
        # With the first pairs, how many pairs and how much lfdr lie below
        # each doubling of the bound: the next call asks, in one round
        # trip, for pairs up to one doubling past where the list's rate
        # passes the bound it starts from (the rounds, not the pairs, cost
        # most here).
        edges <- unique(pmin(1, bound * 2^(0:60)))
        edges <- edges[seq_len(min(length(edges), which(edges >= 1)[1]))]
        first <- resident_keep_values(handle, store, bound, edges, lfdr_of_chunk,
          lfdr_of_chunks(family, family$posterior_model(fit))$chunk)
        mean_below <- first$below[2, ] / pmax(first$below[1, ], 1)
        ahead <<- edges[min(length(edges), which(c(mean_below > fdr, TRUE))[1] + 1L)]
        first
      } else {
        resident_between(handle, store, fetched$bound, max(bound, ahead))
      }
      rows <- c(fetched$rows, more$rows)
      x <- c(fetched$x, more$x)
      ord <- order(rows, method = "radix")
      fetched <<- list(bound = if (fetched$bound == -Inf) bound else max(bound, ahead), rows = rows[ord], x = x[ord])
    }
    from_fetched(bound)
  }
}

# On a worker: lfdr of a chunk (list(w1, w2), with se1, se2 if sent) by
# `lfdr`, a chunk function of lfdr_of_chunks(), as lfdr_column() computes it.
lfdr_of_chunk <- function(chunk, lfdr) {
  lfdr(chunk$w1, chunk$w2, if (!is.null(chunk$se1)) list(se1 = chunk$se1, se2 = chunk$se2))
}

# Rows of a posterior table in the list at rate `fdr`, strongest first
# (ties in the order of the data).
discovery_rows <- function(table, fdr, by) {
  cols <- discovery_columns[[by]]
  rows <- which(with_list_rate(table, by)[[cols[["rate"]]]] <= fdr)
  rows[order(table[[cols[["local"]]]][rows])]
}

# The table with the list rate of `by`, which a whole table has only for
# the signal and the signs.
with_list_rate <- function(table, by) {
  cols <- discovery_columns[[by]]
  if (is.null(table[[cols[["rate"]]]])) table[[cols[["rate"]]]] <- list_error_rate(table[[cols[["local"]]]])
  table
}

check_by <- function(by) {
  choices <- names(discovery_columns)
  # A default vector of choices: this function's, or the first of them.
  if (length(by) > 1L && identical(by, choices[seq_along(by)])) return(by[1])
  if (!is.character(by) || length(by) != 1L || !by %in% choices) {
    stop_arg("by", "must be one of ", paste0("\"", choices, "\"", collapse = ", "))
  }
  by
}
