#' Plot a fitted prior with ggplot2
#'
#' The pictures of [plot.dorvane_fit()] as ggplot objects, chosen by
#' `type`. `"data"`: the same pairs (thinned the same way at large n),
#' coloured by their posterior probability of signal, the same 95 %
#' ellipses drawn on top, the discoveries ringed with `fdr`, and the same
#' subtitle saying what was drawn, in a square panel. `"shares"`: the
#' fitted shares by kind of effect, as bars. `"shrinkage"`: estimates
#' against posterior means, one panel per coordinate. Needs the ggplot2
#' package.
#'
#' @param object A [dorvane_fit()] result that kept its data.
#' @inheritParams plot.dorvane_fit
#' @param ... Not used.
#' @return A ggplot object; what was drawn (the pairs, or the shares) is
#'   its data.
#' @examples
#' if (requireNamespace("ggplot2", quietly = TRUE)) {
#'   fit <- dorvane_fit(read.csv(system.file("extdata", "pairs.csv",
#'     package = "dorvane")), sigma = c(1, 0.3, 1.5))
#'   print(ggplot2::autoplot(fit, fdr = 0.05))
#'   print(ggplot2::autoplot(fit, type = "shares"))
#'   print(ggplot2::autoplot(fit, type = "shrinkage"))
#' }
#' @exportS3Method ggplot2::autoplot
autoplot.dorvane_fit <- function(object, max_points = 20000L, fdr = NULL, by = "signal",
                                 posterior = NULL, type = c("data", "shares", "shrinkage"), ...) {
  if (!requireNamespace("ggplot2", quietly = TRUE)) {
    stop("autoplot() needs the ggplot2 package; plot() draws the same picture without it", call. = FALSE)
  }
  check_no_dots(list(...), "autoplot() for dorvane fits")
  type <- check_plot_type(type)
  if (type == "shares") return(autoplot_shares(object))
  if (type == "shrinkage") return(autoplot_shrinkage(object, max_points, posterior))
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
    ggplot2::labs(x = pic$labels[1], y = pic$labels[2], title = wrap_text(pic$title), subtitle = wrap_text(pic$subtitle)) +
    ggplot2::theme(aspect.ratio = 1, legend.position = "bottom", legend.box = "vertical", plot.title.position = "plot",
      legend.text = ggplot2::element_text(size = 7), legend.title = ggplot2::element_text(size = 8))
  if (any(pts$discovery)) {
    ring <- ring_style(sum(pts$discovery))
    plot <- plot + ggplot2::geom_point(data = pts[pts$discovery, , drop = FALSE], shape = 1, size = 1.5 * ring$size,
      colour = ring$col, stroke = ring$lwd / 2)
  }
  if (length(pic$ellipses)) plot <- plot +
    ggplot2::geom_path(aes(group = ellipse), data = paths, colour = "white", linewidth = 1.7) +
    ggplot2::geom_path(aes(linetype = ellipse), data = paths,
      colour = rep(colours, each = nrow(pic$ellipses[[1]]$path)), linewidth = 1.1) +
    ggplot2::scale_linetype_manual("95% ellipses", values = stats::setNames(
      vapply(pic$ellipses, `[[`, 1, "lty"), labels)) +
    ggplot2::guides(
      linetype = ggplot2::guide_legend(override.aes = list(colour = colours), order = 1, ncol = 2),
      colour = ggplot2::guide_legend(reverse = TRUE, order = 2, nrow = 1)
    )
  if (!is.null(pic$discoveries)) plot <- plot + ggplot2::labs(caption = paste("red rings:", pic$discoveries))
  plot
}

autoplot_shares <- function(object) {
  pic <- shares_picture(object)
  bars <- data.frame(class = factor(pic$labels, levels = rev(pic$labels)), share = unname(pic$shares),
    label = pic$value_labels)
  aes <- ggplot2::aes
  share <- label <- NULL # columns, for R CMD check
  ggplot2::ggplot(bars, aes(share, class)) +
    ggplot2::geom_col(fill = rev(pic$colours)[match(bars$class, levels(bars$class))]) +
    ggplot2::geom_text(aes(label = label), hjust = -0.15, size = 3) +
    ggplot2::scale_x_continuous(limits = c(0, 1.08), breaks = seq(0, 1, 0.25)) +
    ggplot2::labs(x = "share of all pairs", y = NULL, title = wrap_text(pic$title), subtitle = wrap_text(pic$subtitle)) +
    ggplot2::theme(plot.title.position = "plot")
}

autoplot_shrinkage <- function(object, max_points, posterior) {
  pic <- shrinkage_picture(object, max_points, posterior)
  pts <- pic$points
  long <- rbind(
    data.frame(row = pts$row, coordinate = pic$coordinates[1], estimate = pts$estimate1, mean = pts$mean1,
      class = pts$class),
    data.frame(row = pts$row, coordinate = pic$coordinates[2], estimate = pts$estimate2, mean = pts$mean2,
      class = pts$class)
  )
  long$coordinate <- factor(long$coordinate, levels = unique(pic$coordinates))
  aes <- ggplot2::aes
  estimate <- mean <- class <- NULL # columns, for R CMD check
  ggplot2::ggplot(long, aes(estimate, mean)) +
    ggplot2::geom_abline(slope = 1, intercept = 0, colour = "grey40", linetype = 2) +
    ggplot2::geom_hline(yintercept = 0, colour = "grey80") +
    ggplot2::geom_point(aes(colour = class), size = 0.8) +
    ggplot2::scale_colour_manual(pic$class_title, values = class_colours, labels = pic$class_labels, drop = TRUE) +
    ggplot2::facet_wrap(~coordinate, scales = "free") +
    ggplot2::labs(x = "estimate", y = "posterior mean", title = wrap_text(pic$title),
      subtitle = wrap_text(pic$subtitle)) +
    ggplot2::theme(aspect.ratio = 1, legend.position = "bottom", plot.title.position = "plot")
}

# Titles for ggplot2, which does not break them: lines of at most `width`
# characters (about what a 7-inch device holds at the default sizes).
wrap_text <- function(text, width = 65L) {
  if (is.null(text)) return(NULL)
  paste(strwrap(text, width), collapse = "\n")
}
