#' Plot a fitted prior over its data
#'
#' Three pictures of a fit, chosen by `type`:
#' \describe{
#'   \item{`"data"` (the default)}{the pairs as a scatter coloured by their
#'     posterior probability of signal, with the 95 % ellipses of the noise
#'     and of the fitted signal (for the normal prior N(0, V) and
#'     N(0, V + Sigma); for the mixture prior the heaviest component of
#'     each kind of effect: in one coordinate only, a segment, or shared)
#'     and, with `fdr`, rings around the discoveries at that rate. A fit to
#'     estimates with standard errors is drawn on the z scale (b / se), and
#'     its mixture components for a pair with the median standard errors.}
#'   \item{`"shares"`}{the estimated share of all pairs that are null, have
#'     an effect in one coordinate only (each) or in both (for the normal
#'     prior: null and shared only), as bars, with the split of the signal
#'     in the subtitle.}
#'   \item{`"shrinkage"`}{per coordinate, each estimate against its
#'     posterior mean (on the estimates' scale), coloured by the kind of
#'     effect the pair most probably has where the posterior table gives
#'     it, otherwise by the coordinates whose sign is sure (local false
#'     sign rate at most 0.05); the diagonal is no shrinkage.}
#' }
#'
#' Large data sets are thinned to `max_points` pairs, in two groups: the
#' strong pairs (`prob > 0.5`, and the discoveries) and the bulk (the
#' others). Each group is thinned to evenly spaced pairs in the order of
#' the data; the bulk keeps at least half the room, or all its pairs if
#' fewer, and the strong pairs fill the rest, so that neither the evidence
#' nor the noise around it is thinned away. The subtitle says how many of
#' each group were drawn. The points are drawn weakest first, then the
#' rings round the discoveries, and the ellipses on top. Titles longer
#' than the device is wide are broken into lines.
#'
#' @param x A [dorvane_fit()] result that kept its data (not needed for
#'   `type = "shares"`).
#' @param max_points Number of pairs drawn at most.
#' @param fdr If not `NULL`, mark the discoveries of
#'   [dorvane_discoveries()] at this rate.
#' @param by What the marked discoveries claim, as for
#'   [dorvane_discoveries()].
#' @param posterior The table `predict(x)`, if at hand, so that it is not
#'   computed again.
#' @param type The picture: `"data"`, `"shares"` or `"shrinkage"` (see
#'   above).
#' @param ... Graphics arguments passed on to [graphics::plot()] (for
#'   `"shares"`, [graphics::barplot()]), replacing the defaults: e.g.
#'   `main`, `sub`, `xlab`, `ylab`, `xlim`, `ylim`, `pch`, `cex` and `col`
#'   (one value, or one per pair of the data).
#' @return Invisibly, what was drawn. For `"data"`, the pairs in the order
#'   drawn: a data frame with `row` (the pair's row in the data), `w1`,
#'   `w2` (as plotted), `prob`, `strong` (`prob > 0.5` or a discovery) and
#'   `discovery` (ringed). For `"shares"`, the shares (named by class). For
#'   `"shrinkage"`, a data frame with `row`, `estimate1`, `estimate2`,
#'   `mean1`, `mean2` and `class`.
#' @seealso [autoplot.dorvane_fit()] for the same pictures with ggplot2.
#' @examples
#' fit <- dorvane_fit(read.csv(system.file("extdata", "pairs.csv",
#'   package = "dorvane")), sigma = c(1, 0.3, 1.5))
#' plot(fit)
#' plot(fit, fdr = 0.05, xlim = c(-10, 10), main = "Discoveries at 5 %",
#'   pch = 20)
#' plot(fit, type = "shares")
#' plot(fit, type = "shrinkage")
#' @export
plot.dorvane_fit <- function(x, max_points = 20000L, fdr = NULL, by = "signal", posterior = NULL,
                             type = c("data", "shares", "shrinkage"), ...) {
  type <- check_plot_type(type)
  if (type == "shares") return(invisible(plot_shares(x, ...)))
  if (type == "shrinkage") return(invisible(plot_shrinkage(x, max_points, posterior, ...)))
  pic <- plot_picture(x, max_points, fdr, by, posterior)
  pts <- pic$points
  defaults <- list(
    col = pic$palette[pts$bin], pch = 16, cex = 0.6, xlim = pic$xlim, ylim = pic$ylim,
    xlab = pic$labels[1], ylab = pic$labels[2]
  )
  given <- list(...)
  args <- utils::modifyList(defaults, given)
  # The titles are drawn after the points, broken to the device's width.
  args$main <- NULL
  args$sub <- NULL
  # Per-point arguments follow the points: given per pair of the data,
  # they are taken at the pairs drawn, in the order drawn.
  for (name in intersect(c("col", "pch", "cex", "bg"), names(given))) {
    if (length(given[[name]]) == pic$n) args[[name]] <- given[[name]][pts$row]
  }
  # The points go in as names: plot.default deparses x and y for its
  # default labels, which for 20,000 values takes as long as drawing them.
  w1 <- pts$w1
  w2 <- pts$w2
  do.call(graphics::plot, c(list(x = quote(w1), y = quote(w2)), args))
  draw_titles(given$main %||% pic$title, given$sub %||% pic$subtitle)
  graphics::abline(h = 0, v = 0, col = "grey80")
  ringed <- pts[pts$discovery, , drop = FALSE]
  if (nrow(ringed)) {
    ring <- ring_style(nrow(ringed))
    graphics::points(ringed$w1, ringed$w2, pch = 1, cex = ring$size * max(args$cex), col = ring$col, lwd = ring$lwd)
  }
  # Each line on a white halo, so that it shows over a dense cloud.
  for (e in pic$ellipses) {
    graphics::lines(e$path, col = "white", lwd = 4)
    graphics::lines(e$path, col = e$col, lty = e$lty, lwd = 2.5)
  }
  line_legend <- list(
    legend = vapply(pic$ellipses, `[[`, "", "label"), col = vapply(pic$ellipses, `[[`, "", "col"),
    lty = vapply(pic$ellipses, `[[`, 1, "lty"), lwd = rep(2.5, length(pic$ellipses)),
    pch = rep(NA, length(pic$ellipses))
  )
  if (!is.null(pic$discoveries)) {
    line_legend <- Map(c, line_legend, list(pic$discoveries, ring_colour, NA, 1.2, 1))
  }
  if (length(line_legend$legend)) {
    do.call(graphics::legend, c(list("topleft", title = "95% ellipses", bg = "white", cex = 0.7), line_legend))
  }
  if (is.null(given$col)) {
    graphics::legend("bottomright", legend = rev(pic$bins), col = rev(pic$palette), pch = 16,
      title = "P(signal)", bg = "white", cex = 0.7)
  }
  invisible(pts[c("row", "w1", "w2", "prob", "strong", "discovery")])
}

check_plot_type <- function(type) {
  choices <- c("data", "shares", "shrinkage")
  if (identical(type, choices)) return(choices[1])
  if (!is.character(type) || length(type) != 1L || !type %in% choices) {
    stop_arg("type", "must be one of ", paste0("\"", choices, "\"", collapse = ", "))
  }
  type
}

# Rings round a few discoveries stand out; thousands of them would hide
# the points and the ellipses, so they are drawn thin and translucent.
ring_style <- function(count) {
  if (count <= 1000L) return(list(col = ring_colour, lwd = 1.2, size = 1.6))
  list(col = grDevices::adjustcolor(ring_colour, alpha.f = 0.3), lwd = 0.6, size = 1.3)
}

# What the plot shows, whichever graphics system draws it: the pairs to
# draw (in drawing order, weakest first) with their colour bins, the
# ellipses, the labels and what the subtitle says was drawn.
plot_picture <- function(x, max_points, fdr, by, posterior) {
  x <- check_fit(x, "x")
  if (is.null(x$data)) stop_arg("x", "must be a fit that kept its data (keep_data = TRUE)")
  max_points <- check_whole(max_points, "max_points")
  if (!is.null(fdr)) fdr <- check_scalar(fdr, "fdr", "rate")
  by <- check_by(by)
  n <- length(x$data$w1)
  if (is.null(posterior)) posterior <- full_posterior(x, new_or_fitted(x, NULL, NULL, "x"), on_workers = TRUE)
  posterior <- fitted_rows(posterior, x$na.action, n)
  if (!is.data.frame(posterior) || nrow(posterior) != n || !"prob" %in% names(posterior)) {
    stop_arg("posterior", "must be the table predict(x) of the fit's ", n, " pairs")
  }
  marked <- if (!is.null(fdr)) discovery_rows(posterior, fdr, by) else integer(0)
  chosen <- pairs_to_draw(posterior$prob, marked, max_points)
  idx <- sort(c(chosen$strong, chosen$bulk))
  prob <- posterior$prob[idx]
  idx <- idx[order(prob)]
  prob <- posterior$prob[idx]
  breaks <- seq(0, 1, by = 0.2)
  points <- data.frame(
    row = idx, w1 = x$data$w1[idx], w2 = x$data$w2[idx], prob = prob,
    strong = idx %in% chosen$strong, discovery = idx %in% marked,
    bin = findInterval(prob, breaks, rightmost.closed = TRUE, all.inside = TRUE)
  )
  family <- fit_family(x)
  ellipses <- family$ellipses(x)
  for (k in seq_along(ellipses)) {
    ellipses[[k]]$path <- ellipse_path(ellipses[[k]]$m)
    if (!is.null(ellipses[[k]]$class)) ellipses[[k]]$col <- class_colours[[ellipses[[k]]$class]]
  }
  extent <- function(j) {
    range(points[[c("w1", "w2")[j]]], vapply(ellipses, function(e) range(e$path[, j]), double(2)), na.rm = TRUE)
  }
  list(
    n = n, points = points, ellipses = ellipses, xlim = extent(1), ylim = extent(2),
    labels = axis_labels(x),
    title = family$plot_title(x),
    subtitle = drawn_text(chosen, n),
    palette = grDevices::hcl.colors(length(breaks) - 1L, "viridis", rev = TRUE),
    bins = sprintf("%.1f-%.1f", breaks[-length(breaks)], breaks[-1]),
    discoveries = if (!is.null(fdr)) {
      sprintf("%s at FDR %g (%s)", if (by == "signal") "discoveries" else paste("signs", sub("sign", "", by)),
        fdr, format(length(marked), big.mark = ","))
    }
  )
}

# The axes: the coordinates' names; on the z scale, as z-scores (with the
# standard errors' columns, when the fit named them).
axis_labels <- function(fit) {
  coords <- fit_coordinates(fit)
  if (!isTRUE(fit$per_pair_se)) return(coords)
  se <- fit$columns[c("se1", "se2")]
  if (length(se) == 2L && !anyNA(se)) return(paste0(coords, " / ", se))
  paste0("z", 1:2, " = ", coords, " / se", 1:2)
}

# Points on the 95 % contour of N(0, m); for a singular m (an effect in
# one coordinate only, or equal effects), the segment it collapses to.
ellipse_path <- function(m, level = 0.95, points = 200L) {
  angle <- seq(0, 2 * pi, length.out = points)
  circle <- cbind(cos(angle), sin(angle)) * sqrt(stats::qchisq(level, 2))
  e <- eigen(m, symmetric = TRUE)
  circle %*% t(e$vectors %*% diag(sqrt(pmax(e$values, 0)), 2L))
}
