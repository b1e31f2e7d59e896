#' Plot a fitted prior over its data
#'
#' Draws the pairs as a scatter coloured by their posterior probability of
#' signal, with the 95 % ellipses of the fitted signal prior N(0, V), of
#' the noise N(0, Sigma) and of the signal-plus-noise N(0, V + Sigma), and,
#' with `fdr`, rings around the discoveries at that rate. A fit to
#' estimates with standard errors is drawn on the z scale.
#'
#' Large data sets are thinned to about `max_points` pairs: every pair with
#' `prob > 0.5` and every discovery is drawn, and the rest are thinned to
#' evenly spaced pairs (in the order of the data) that fill the remaining
#' room, so the evidence is never thinned away.
#'
#' @param x A [dorvane_fit()] result that kept its data.
#' @param max_points Number of pairs drawn at most, besides the pairs that
#'   are always drawn.
#' @param fdr If not `NULL`, mark the discoveries of
#'   [dorvane_discoveries()] at this rate.
#' @param by What the marked discoveries claim, as for
#'   [dorvane_discoveries()].
#' @param posterior The table `predict(x)`, if at hand, so that it is not
#'   computed again.
#' @param ... Graphics arguments passed on to [graphics::plot()], replacing
#'   the defaults: e.g. `main`, `sub`, `xlab`, `ylab`, `xlim`, `ylim`,
#'   `pch`, `cex` and `col` (one value, or one per pair of the data).
#' @return `x`, invisibly.
#' @examples
#' fit <- dorvane_fit(read.csv(system.file("extdata", "pairs.csv",
#'   package = "dorvane")), sigma = c(1, 0.3, 1.5), prior = "normal")
#' plot(fit)
#' plot(fit, fdr = 0.05, xlim = c(-10, 10), main = "Discoveries at 5 %",
#'   pch = 20)
#' @export
plot.dorvane_fit <- function(x, max_points = 20000L, fdr = NULL, by = c("signal", "sign1", "sign2"),
                             posterior = NULL, ...) {
  x <- check_fit(x, "x")
  if (is.null(x$data)) stop_arg("x", "must be a fit that kept its data (keep_data = TRUE)")
  max_points <- check_whole(max_points, "max_points")
  if (!is.null(fdr)) fdr <- check_scalar(fdr, "fdr", "rate")
  by <- check_by(by)
  n <- length(x$data$w1)
  if (is.null(posterior)) posterior <- full_posterior(x, new_or_fitted(x, NULL, NULL, "x"))
  posterior <- fitted_rows(posterior, x$na.action, n)
  if (!is.data.frame(posterior) || nrow(posterior) != n || !"prob" %in% names(posterior)) {
    stop_arg("posterior", "must be the table predict(x) of the fit's ", n, " pairs")
  }
  marked <- if (!is.null(fdr)) discovery_rows(posterior, fdr, by) else integer(0)
  idx <- pairs_to_draw(posterior$prob, marked, max_points)
  d <- list(w1 = x$data$w1[idx], w2 = x$data$w2[idx])
  prob <- posterior$prob[idx]
  draw <- order(prob) # strong evidence is drawn last, on top

  breaks <- seq(0, 1, by = 0.2)
  palette <- grDevices::hcl.colors(length(breaks) - 1L, "viridis", rev = TRUE)
  colour <- palette[findInterval(prob, breaks, rightmost.closed = TRUE, all.inside = TRUE)]
  family <- fit_family(x)
  ellipses <- family$ellipses(x)
  paths <- lapply(ellipses, function(e) ellipse_path(e$m))
  axes <- if (isTRUE(x$per_pair_se)) c("z1 = b1 / se1", "z2 = b2 / se2") else c("w1", "w2")
  defaults <- list(
    col = colour, pch = 16, cex = 0.6,
    xlim = range(d$w1, vapply(paths, function(p) range(p[, 1]), double(2)), na.rm = TRUE),
    ylim = range(d$w2, vapply(paths, function(p) range(p[, 2]), double(2)), na.rm = TRUE),
    xlab = axes[1], ylab = axes[2],
    main = family$plot_title(x),
    sub = if (length(idx) < n) sprintf("%d of %d pairs shown (all with P(signal) > 0.5)", length(idx), n)
  )
  given <- list(...)
  args <- utils::modifyList(defaults, given)
  # Per-point arguments follow the points: given per pair of the data,
  # they are first taken at the pairs drawn.
  for (name in intersect(c("col", "pch", "cex", "bg"), names(given))) {
    if (length(given[[name]]) == n) args[[name]] <- given[[name]][idx]
  }
  for (name in intersect(c("col", "pch", "cex", "bg"), names(args))) {
    if (length(args[[name]]) == length(idx)) args[[name]] <- args[[name]][draw]
  }
  # The points go in as names: plot.default deparses x and y for its
  # default labels, which for 20,000 values takes as long as drawing them.
  w1 <- d$w1[draw]
  w2 <- d$w2[draw]
  do.call(graphics::plot, c(list(x = quote(w1), y = quote(w2)), args))
  graphics::abline(h = 0, v = 0, col = "grey80")
  for (k in seq_along(ellipses)) {
    graphics::lines(paths[[k]], col = ellipses[[k]]$col, lty = ellipses[[k]]$lty, lwd = 2.5)
  }
  found <- match(marked, idx)
  if (length(found)) {
    graphics::points(d$w1[found], d$w2[found], pch = 1, cex = 1.6 * max(args$cex), col = "#CC0000", lwd = 1.2)
  }
  line_legend <- list(
    legend = vapply(ellipses, `[[`, "", "label"), col = vapply(ellipses, `[[`, "", "col"),
    lty = vapply(ellipses, `[[`, 1, "lty"), lwd = rep(2.5, length(ellipses)), pch = rep(NA, length(ellipses))
  )
  if (!is.null(fdr)) {
    line_legend <- Map(c, line_legend, list(
      sprintf("%s at FDR %g (%d)", if (by == "signal") "discoveries" else paste("signs", sub("sign", "", by)),
        fdr, length(marked)), "#CC0000", NA, 1.2, 1
    ))
  }
  do.call(graphics::legend, c(list("topleft", title = "95% ellipses", bg = "white", cex = 0.8), line_legend))
  if (is.null(given$col)) {
    labels <- sprintf("%.1f-%.1f", breaks[-length(breaks)], breaks[-1])
    graphics::legend("bottomright", legend = rev(labels), col = rev(palette), pch = 16,
      title = "P(signal)", bg = "white", cex = 0.8)
  }
  invisible(x)
}

# Indices (in data order) of the pairs to draw: every pair in `always`
# or with prob > 0.5, and evenly spaced others up to max_points in all.
pairs_to_draw <- function(prob, always, max_points) {
  keep <- !is.na(prob) & prob > 0.5
  keep[always] <- TRUE
  rest <- which(!keep)
  room <- max(0L, max_points - sum(keep))
  if (length(rest) > room) rest <- rest[unique(round(seq(1, length(rest), length.out = room)))]
  sort(c(which(keep), rest))
}

# Points on the 95 % contour of N(0, m).
ellipse_path <- function(m, level = 0.95, points = 200L) {
  angle <- seq(0, 2 * pi, length.out = points)
  circle <- cbind(cos(angle), sin(angle)) * sqrt(stats::qchisq(level, 2))
  circle %*% chol(m)
}
