#' Plot a fitted prior with ggplot2
#'
#' The picture of [plot.dorvane_fit()] as a ggplot object: the same pairs
#' (thinned the same way at large n), coloured by their posterior
#' probability of signal, the same three 95 % ellipses drawn on top, the
#' discoveries ringed with `fdr`, and the same subtitle saying what was
#' drawn. Needs the ggplot2 package.
#'
#' @param object A [dorvane_fit()] result that kept its data.
#' @inheritParams plot.dorvane_fit
#' @param ... Not used.
#' @return A ggplot object; the pairs drawn are its data.
#' @examples
#' if (requireNamespace("ggplot2", quietly = TRUE)) {
#'   fit <- dorvane_fit(read.csv(system.file("extdata", "pairs.csv",
#'     package = "dorvane")), sigma = c(1, 0.3, 1.5))
#'   ggplot2::autoplot(fit, fdr = 0.05)
#' }
#' @exportS3Method ggplot2::autoplot
autoplot.dorvane_fit <- function(object, max_points = 20000L, fdr = NULL, by = c("signal", "sign1", "sign2"),
                                 posterior = NULL, ...) {
  if (!requireNamespace("ggplot2", quietly = TRUE)) {
    stop("autoplot() needs the ggplot2 package; plot() draws the same picture without it", call. = FALSE)
  }
  check_no_dots(list(...), "autoplot() for dorvane fits")
  pic <- plot_picture(object, max_points, fdr, by, posterior)
  pts <- pic$points
  pts$bin <- factor(pic$bins[pts$bin], levels = pic$bins)
  labels <- make.unique(vapply(pic$ellipses, `[[`, "", "label"), sep = " ")
  paths <- do.call(rbind, Map(function(e, label) {
    data.frame(w1 = e$path[, 1], w2 = e$path[, 2], ellipse = label)
  }, pic$ellipses, labels))
  colours <- vapply(pic$ellipses, `[[`, "", "col")
  paths$ellipse <- factor(paths$ellipse, levels = labels)
  aes <- ggplot2::aes
  w1 <- w2 <- bin <- ellipse <- NULL # columns, for R CMD check
  plot <- ggplot2::ggplot(pts, aes(w1, w2)) +
    ggplot2::geom_hline(yintercept = 0, colour = "grey80") +
    ggplot2::geom_vline(xintercept = 0, colour = "grey80") +
    ggplot2::geom_point(aes(colour = bin), size = 0.9) +
    ggplot2::scale_colour_manual("P(signal)", values = stats::setNames(pic$palette, pic$bins), drop = FALSE) +
    ggplot2::coord_cartesian(xlim = pic$xlim, ylim = pic$ylim) +
    ggplot2::labs(x = pic$labels[1], y = pic$labels[2], title = pic$title, subtitle = pic$subtitle)
  if (any(pts$discovery)) {
    plot <- plot + ggplot2::geom_point(data = pts[pts$discovery, , drop = FALSE], shape = 1, size = 2.4,
      colour = ring_colour)
  }
  if (length(pic$ellipses)) plot <- plot +
    ggplot2::geom_path(aes(linetype = ellipse), data = paths,
      colour = rep(colours, each = nrow(pic$ellipses[[1]]$path)), linewidth = 0.9) +
    ggplot2::scale_linetype_manual("95% ellipses", values = stats::setNames(
      vapply(pic$ellipses, `[[`, 1, "lty"), labels)) +
    ggplot2::guides(
      linetype = ggplot2::guide_legend(override.aes = list(colour = colours), order = 1),
      colour = ggplot2::guide_legend(reverse = TRUE, order = 2)
    )
  if (!is.null(pic$discoveries)) plot <- plot + ggplot2::labs(caption = paste("red rings:", pic$discoveries))
  plot
}
