#' Posterior summaries for each pair
#'
#' Under the fitted prior, for each pair: the posterior probability and odds
#' of signal, the mixture posterior mean of the signal, the local false
#' discovery rate, per coordinate the posterior standard deviation and the
#' local false sign rate, what kind of effect it is (none, in one
#' coordinate only, in both) and how the two effects differ, and the error
#' rates of the lists that stop at the pair; on request, credible
#' intervals of the two effects.
#'
#' Given signal, the signal pair is \eqn{N(K w, C)} with
#' \eqn{C = (V^{-1} + \Sigma^{-1})^{-1}}{C = (V^-1 + Sigma^-1)^-1} and
#' \eqn{K = C \Sigma^{-1}}{K = C Sigma^-1}; with probability `lfdr` it is
#' exactly zero. Writing \eqn{m_j} for the mean given signal and `prob` for
#' the probability of signal, the columns are
#' \describe{
#'   \item{`prob`, `odds`}{from [dorvane_odds()];}
#'   \item{`mean1`, `mean2`}{`prob` * \eqn{m_j}, from [dorvane_postmean()]
#'     with `prob` as the weights;}
#'   \item{`lfdr`}{\eqn{1 - }`prob`, computed as `1 / (1 + odds)` so that
#'     small values keep their precision;}
#'   \item{`sd1`, `sd2`}{\eqn{\sqrt{prob\, C_{jj} + prob\, (1 - prob)\, m_j^2}}{sqrt(prob C_jj + prob (1 - prob) m_j^2)},
#'     the standard deviation of the mixture;}
#'   \item{`lfsr1`, `lfsr2`}{\eqn{\min(P(\theta_j \ge 0), P(\theta_j \le 0))}{min(P(theta_j >= 0), P(theta_j <= 0))}
#'     given the data: the probability that the signal is zero or has the
#'     sign opposite to the mean, `lfdr` + `prob` *
#'     \eqn{\Phi(-|m_j| / \sqrt{C_{jj}})}{Phi(-|m_j| / sqrt(C_jj))}. A mean
#'     of exactly zero gives `lfdr` + `prob` / 2;}
#'   \item{`qvalue`}{the mean `lfdr` over all pairs whose `lfdr` is at most
#'     this pair's: the expected proportion of false discoveries (the
#'     Bayesian false discovery rate) of the list that stops at this pair.
#'     Pairs tied on `lfdr` enter a list together and share their q-value;}
#'   \item{`svalue1`, `svalue2`}{the same from `lfsr1`, `lfsr2`: the
#'     expected proportion of pairs in the list that are zero or have the
#'     wrong sign in that coordinate;}
#'   \item{`prob_null`, `prob_only1`, `prob_only2`, `prob_shared`}{the
#'     posterior probabilities that the pair has no effect, an effect in
#'     coordinate 1 only, in coordinate 2 only, or in both; they sum to 1.
#'     Under the mixture prior each is the sum of its components'
#'     posterior weights (exact, in the log domain); under the normal
#'     prior every signal is shared;}
#'   \item{`lfdr_only1`, `lfdr_only2`}{\eqn{1 - }`prob_only1`, computed as
#'     the sum of the other classes so that small values keep their
#'     precision: the local false discovery rate of "an effect in this
#'     coordinate only";}
#'   \item{`mean_diff`, `lfsr_diff`}{the posterior mean of
#'     \eqn{\theta_1 - \theta_2}{theta1 - theta2} in the effects' own units,
#'     and the probability that it is zero or has the sign opposite to
#'     `mean_diff`. The null, and components of the mixture under which the
#'     two effects are equal (its rank-one shapes of equal effects), put the
#'     difference at exactly zero; the other components make it normal;}
#'   \item{`z_mean1`, `z_mean2`, `z_sd1`, `z_sd2`}{only for a fit to
#'     estimates with standard errors (see [dorvane_fit()]): `mean1`, ...
#'     are then on the scale of the estimates, and these are the same on
#'     the z scale, each divided by its standard error. Signs, and so
#'     `lfsr` and s-values, are the same on both scales;}
#'   \item{`lower1`, `upper1`, `lower2`, `upper2`}{with `interval =
#'     "credible"`: the equal-tailed credible interval of each effect at
#'     `level`, the exact quantiles of its posterior (a mixture of normals
#'     and the point mass at zero, found by bisection on its CDF to 1e-15
#'     of the posterior's scale). Where the point mass holds the tail's
#'     level a bound is exactly 0.}
#' }
#' The q- and s-values depend on all the pairs in the table: a list is
#' drawn from the pairs given. Pairs with a missing value (`NA`, `NaN`, in
#' a coordinate or a standard error) follow the fit's `na.action`: left
#' out of the table (`na.omit`, the rows keep their row names or numbers),
#' kept as rows of `NA` that enter no list (`na.exclude`) or refused
#' (`na.fail`); an infinite value is an error. [dorvane_discoveries()]
#' returns the list at a chosen rate.
#'
#' Rows keep the ids of the data: row names of a data frame or matrix (or
#' names of a vector `w1`), when unique, become the table's row names, as
#' [stats::predict.lm()] does, and an id column (`id`) comes first. A fit
#' keeps the ids of its own data.
#'
#' For a fit made on a `cluster` whose workers still keep its data,
#' `predict()` without `newdata` computes the table on them, with the
#' same bits (see "Workers" in [dorvane_fit()]). Workers on this host send
#' the columns back through files in [tempdir()];
#' `options(dorvane.exchange_dir = "path")` puts them elsewhere (a folder
#' every worker can see, such as `/dev/shm`), and
#' `options(dorvane.exchange_dir = FALSE)` sends them through the sockets.
#' With `cores` (or a `cluster`) `predict()` computes the table of any
#' pairs on that many worker processes, started for the call (or on the
#' cluster, which is sent the pairs and released after), with the bits of
#' one process: each pair's columns depend on that pair alone, and the q-
#' and s-values are sorted between the workers as for a fit that keeps
#' its data on a cluster.
#'
#' A table of more than 10^7 pairs reports its progress through the
#' progressr package, silent unless asked for: wrap the call in
#' `progressr::with_progress()` or set `progressr::handlers(global = TRUE)`.
#'
#' @param fit A [dorvane_fit()] result.
#' @param w1,w2 The pairs, as for [dorvane_fit()]: two vectors, or a
#'   two-column matrix or data frame as `w1`. For a fit to estimates with
#'   standard errors, the estimates: vectors with `se1`, `se2`, or a data
#'   frame with columns `b1`, `b2`, `se1`, `se2` as `w1`.
#' @param se1,se2 Standard errors of the estimates, for a fit made with
#'   them; the noise correlation is the fit's `cor`. A missing standard
#'   error makes its pair missing.
#' @param id Ids of the pairs: the name of a column of the data, or one id
#'   per pair. Kept as the first column.
#' @param data A data frame whose columns `w1`, `w2`, `se1`, `se2` name,
#'   as for [dorvane_fit()].
#' @return A data frame with one row per pair (also for a single pair) and
#'   columns `prob`, `odds`, `mean1`, `mean2`, `lfdr`, `sd1`, `sd2`,
#'   `lfsr1`, `lfsr2`, `prob_null`, `prob_only1`, `prob_only2`,
#'   `prob_shared`, `lfdr_only1`, `lfdr_only2`, `mean_diff`, `lfsr_diff`,
#'   `qvalue`, `svalue1`, `svalue2`, then the z-scale columns if any and
#'   the intervals if asked for, after the id column if any.
#' @seealso [dorvane_discoveries()] for the pairs to follow up.
#' @examples
#' fit <- dorvane_fit(read.csv(system.file("extdata", "pairs.csv",
#'   package = "dorvane")), sigma = c(1, 0.3, 1.5), prior = "normal")
#' dorvane_posterior(fit, c(0, 1, 5), c(0, -1, 4))
#' new <- data.frame(gene = c("a", "b"), w1 = c(6, 0.5), w2 = c(3, 0),
#'   row.names = c("gene5", "gene9"))
#' predict(fit, newdata = new, id = "gene")
#'
#' # Estimates with their own standard errors
#' est <- data.frame(b1 = c(0.5, 2, -0.1), b2 = c(0.2, 1, 0),
#'   se1 = c(0.1, 0.5, 0.2), se2 = c(0.1, 0.4, 0.3))
#' z <- dorvane_simulate(2000, p = 0.2, vprior = c(4, 1, 2),
#'   sigma = c(1, 0.2, 1), seed = 2)
#' se <- runif(2000, 0.1, 1)
#' zfit <- dorvane_fit(z$w1 * se, z$w2 * se, se1 = se, se2 = se, cor = 0.2, prior = "normal")
#' predict(zfit, newdata = est)
#' predict(zfit, newdata = est, interval = "credible", level = 0.9)
#' @export
dorvane_posterior <- function(fit, w1, w2 = NULL, se1 = NULL, se2 = NULL, id = NULL, data = NULL) {
  check_given(c("fit", "w1"))
  fit <- check_fit(fit)
  full_posterior(fit, posterior_input(fit, w1, w2, se1, se2, id, data = data))
}

#' @rdname dorvane_posterior
#' @param object A [dorvane_fit()] result.
#' @param newdata New pairs as a two-column matrix or data frame (columns
#'   `w1` and `w2` if so named; for a fit to estimates with standard
#'   errors, columns `b1`, `b2`, `se1`, `se2`), or `NULL` for the data of
#'   the fit. For a fit made with `data` and the columns' names, a table
#'   with columns of those names (e.g. `beta_liver`, `se_liver`, ...).
#' @param na.action For `newdata` with missing values: [stats::na.omit()],
#'   [stats::na.exclude()] or [stats::na.fail()] (or the name); by default
#'   the rule the fit was made with.
#' @param ... Refused: `predict()` always returns the whole table, so
#'   there is no `type`, and the posterior standard deviations are its
#'   columns `sd1`, `sd2`, so there is no `se.fit`.
#' @param interval `"credible"` adds the credible intervals of the two
#'   effects (`lower1`, `upper1`, `lower2`, `upper2`); `"none"` does not.
#' @param level Their level, inside (0, 1).
#' @param cores,cluster Worker processes for the table, as for
#'   [dorvane_fit()]: `cores` processes started for this call and stopped
#'   after it, or a `cluster` sent the pairs (and released after). By
#'   default one process, or the workers that keep the fit's data.
#' @export
predict.dorvane_fit <- function(object, newdata = NULL, id = NULL, ..., na.action = NULL,
                                interval = c("none", "credible"), level = 0.95, cores = 1L, cluster = NULL) {
  check_no_dots(list(...), "predict() for dorvane fits", predict_advice)
  object <- check_fit(object, "object")
  interval <- check_choice(interval, "interval", c("none", "credible"))
  if (interval == "credible") level <- check_level(level)
  workers <- check_workers(cores, cluster)
  na_rule <- if (is.null(na.action)) object$na_rule %||% "na.omit" else check_na_action(na.action)
  full_posterior(object, new_or_fitted(object, newdata, id, "object", na_rule), on_workers = is.null(newdata),
    level = if (interval == "credible") level, workers = workers)
}

check_level <- function(level) check_scalar(level, "level", "fraction")

check_choice <- function(x, name, choices) {
  if (identical(x, choices)) return(choices[1])
  if (!is.character(x) || length(x) != 1L || !x %in% choices) {
    stop_arg(name, "must be one of ", paste0("\"", choices, "\"", collapse = ", "))
  }
  x
}

predict_advice <- list(
  type = "it always returns the whole posterior table (prob, means, lfdr, sds, lfsr, q- and s-values)",
  se.fit = "the posterior standard deviations are the table's columns sd1 and sd2"
)

# The pairs in `newdata`, or those the fit kept.
new_or_fitted <- function(fit, newdata, id, name, na_rule = fit$na_rule %||% "na.omit") {
  if (!is.null(newdata)) {
    if (!is.matrix(newdata) && !is.list(newdata)) {
      stop_arg("newdata", "must be a two-column matrix or data frame, not ", class(newdata)[1])
    }
    return(posterior_input_named(fit, newdata, id, "newdata", na_rule) %||%
      posterior_input(fit, newdata, NULL, NULL, NULL, id, "newdata", na_rule))
  }
  if (is.null(fit$data)) stop_arg("newdata", "must be given: the fit kept no data")
  n <- length(fit$data$w1)
  se <- fit$se
  if (isTRUE(fit$per_pair_se)) {
    if (!is.list(se)) stop_arg(paste0(name, "$se"), "must hold the standard errors se1, se2 of the data")
    se <- lapply(c(se1 = "se1", se2 = "se2"), function(k) {
      check_standard_errors(se[[k]], paste0(name, "$se$", k), n, counts = "pair")
    })
  }
  rows <- output_rows(fit, n)
  ids <- check_fit_ids(fit$ids, rows, paste0(name, "$ids"))
  # `id` may name a column of the table the fit kept.
  if (!is.null(id)) {
    frame <- kept_rows(fit$frame, fit$na.action)
    ids <- list(row_names = ids$row_names, column = pair_ids(frame, rows, id, "newdata")$column)
  }
  list(d = fit$data, se = se, ids = ids, na_action = fit$na.action, name = paste0(name, "$data"))
}

# The posterior table with its error rates, effect scale and ids. With
# `on_workers` (the fit's own pairs), on the workers that keep them if
# they still do (posterior-workers.R). `meanwhile()`, if given, runs once:
# while the workers compute, or here first.
# `level`: the credible intervals' level, or NULL for none. `workers`
# (check_workers()): processes or a cluster to compute the table on
# otherwise.
full_posterior <- function(fit, input, on_workers = FALSE, meanwhile = NULL, level = NULL, workers = 1L) {
  table <- if (on_workers) posterior_on_workers(fit, input, meanwhile)
  if (is.null(table)) table <- posterior_on_call_workers(fit, input, workers, meanwhile)
  if (is.null(table)) {
    if (!is.null(meanwhile)) meanwhile()
    table <- posterior_table(input$d, fit, fit$control$chunk_size, input$se)
    table <- add_error_rates(table)
  }
  check_posterior_defined(table, input)
  table <- add_effect_scale(table, input$se)
  if (!is.null(level)) {
    bounds <- credible_intervals(input$d, fit, input$se, level)
    for (col in names(bounds)) table[[col]] <- bounds[[col]]
  }
  if (inherits(input$na_action, "exclude")) {
    # Padded here, column by column, so that each column's unpadded copy
    # is garbage once its padded one exists: a padding function would
    # hold the whole unpadded table (this frame's) until it returned.
    rows <- pad_index(input$na_action, nrow(table))
    table <- unclass(table)
    for (col in names(table)) table[[col]] <- table[[col]][rows]
    table <- structure(table, class = "data.frame", row.names = .set_row_names(length(rows)))
  }
  with_ids(table, input$ids)
}

# Every pair given is finite and within the limit (posterior_input()), so
# a NaN in its row means a value the arithmetic cannot hold (a standard
# error thousands of orders of magnitude below the others, say): an error
# naming the pair by its input row, never a silent NaN. `rows`: the pairs
# of `input` the table's rows are, if not all.
check_posterior_defined <- function(table, input, rows = NULL) {
  bad <- NA_integer_
  for (col in intersect(core_posterior_columns, names(table))) {
    if (anyNA(table[[col]])) bad <- min(bad, which(is.na(table[[col]]))[1], na.rm = TRUE)
  }
  if (is.na(bad)) return(invisible(table))
  if (!is.null(rows)) bad <- rows[bad]
  omitted <- input$na_action
  row <- if (length(omitted)) seq_len(length(input$d$w1) + length(omitted))[-omitted][bad] else bad
  values <- if (is.null(input$se)) {
    paste0(" (", format(input$d$w1[bad]), ", ", format(input$d$w2[bad]), ")")
  } else {
    paste0(" (z-scores ", format(input$d$w1[bad]), " and ", format(input$d$w2[bad]), ", standard errors ",
      format(input$se$se1[bad]), " and ", format(input$se$se2[bad]), ")")
  }
  stop_row(input$name %||% "newdata", "has a pair whose posterior double precision cannot hold: ",
    row, paste0(values, "; leave it out, or check its values and standard errors"))
}

# For estimates with standard errors the families give means and sds on
# the z scale: they become the estimates' own scale (times the standard
# errors), and the z-scale values are kept under names that say so.
# Signs, and so lfsr and s-values, are the same on both scales. The
# columns are z_scale_columns (posterior-columns.R).
add_effect_scale <- function(table, se) {
  if (is.null(se)) return(table)
  for (col in names(z_scale_columns)) {
    from <- z_scale_columns[[col]]
    table[[col]] <- table[[from]]
    table[[from]] <- se[[paste0("se", substring(from, nchar(from)))]] * table[[from]]
  }
  table
}

# The table with its ids: the id column first, the row names as row names.
with_ids <- function(table, ids) {
  if (is.null(ids)) return(table)
  if (!is.null(ids$column)) {
    table <- structure(c(ids$column, as.list(table)), class = "data.frame",
      row.names = .set_row_names(nrow(table)))
  }
  if (!is.null(ids$row_names)) attr(table, "row.names") <- ids$row_names
  table
}
