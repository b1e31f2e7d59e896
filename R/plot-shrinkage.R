# The shrinkage picture of plot(type = "shrinkage"): per coordinate, each
# estimate against its posterior mean, coloured by the pair's kind of
# effect.

plot_shrinkage <- function(x, max_points, posterior, ...) {
  pic <- shrinkage_picture(x, max_points, posterior)
  pts <- pic$points
  given <- list(...)
  old <- graphics::par(mfrow = c(1, 2), pty = "s", oma = c(2.4, 0, 4.4, 0), mar = c(4.1, 4.1, 1.6, 0.8))
  on.exit(graphics::par(old))
  for (j in 1:2) {
    est <- pts[[paste0("estimate", j)]]
    post <- pts[[paste0("mean", j)]]
    lim <- range(est, post, na.rm = TRUE)
    defaults <- list(
      col = class_colours[as.integer(pts$class)], pch = 16, cex = 0.5, xlim = lim, ylim = lim,
      xlab = paste("estimate of", pic$coordinates[j]), ylab = "posterior mean", main = pic$coordinates[j]
    )
    args <- utils::modifyList(defaults, given[setdiff(names(given), c("main", "sub"))])
    for (name in intersect(c("col", "pch", "cex", "bg"), names(given))) {
      if (length(given[[name]]) == pic$n) args[[name]] <- given[[name]][pts$row]
    }
    do.call(graphics::plot, c(list(x = quote(est), y = quote(post)), args))
    graphics::abline(0, 1, col = "grey40", lty = 2)
    graphics::abline(h = 0, col = "grey80")
  }
  # The subtitle's lines stack upwards from the panels, the title above.
  subtitle <- given$sub %||% pic$subtitle
  sub_lines <- 0
  if (length(subtitle)) {
    subtitle <- fit_lines(subtitle, 0.75, 1, graphics::par("din")[1])
    sub_lines <- lengths(strsplit(subtitle, "\n", fixed = TRUE))
    graphics::mtext(subtitle, side = 3, outer = TRUE, line = 0.2, cex = 0.75)
  }
  graphics::mtext(given$main %||% pic$title, side = 3, outer = TRUE, line = 0.5 + 0.9 * sub_lines, font = 2, cex = 1.1)
  if (is.null(given$col)) {
    # The classes in one row under both panels.
    present <- levels(pts$class)[table(pts$class) > 0]
    graphics::par(fig = c(0, 1, 0, 1), oma = c(0, 0, 0, 0), mar = c(0, 0, 0, 0), new = TRUE)
    graphics::plot.new()
    graphics::legend("bottom", legend = pic$class_labels[present], col = class_colours[present], pch = 16,
      title = pic$class_title, horiz = TRUE, bty = "n", cex = 0.75)
  }
  pts[c("row", "estimate1", "estimate2", "mean1", "mean2", "class")]
}

# What the shrinkage picture shows, whichever graphics system draws it:
# the pairs drawn (thinned as in the data picture, weakest first) with
# their estimates and posterior means on the estimates' scale, and class.
shrinkage_picture <- function(x, max_points, posterior) {
  x <- check_fit(x, "x")
  if (is.null(x$data)) stop_arg("x", "must be a fit that kept its data (keep_data = TRUE)")
  max_points <- check_whole(max_points, "max_points")
  n <- length(x$data$w1)
  if (is.null(posterior)) posterior <- full_posterior(x, new_or_fitted(x, NULL, NULL, "x"), on_workers = TRUE)
  posterior <- fitted_rows(posterior, x$na.action, n)
  if (!is.data.frame(posterior) || nrow(posterior) != n || !"prob" %in% names(posterior)) {
    stop_arg("posterior", "must be the table predict(x) of the fit's ", n, " pairs")
  }
  chosen <- pairs_to_draw(posterior$prob, integer(0), max_points)
  idx <- sort(c(chosen$strong, chosen$bulk))
  idx <- idx[order(posterior$prob[idx])]
  estimates <- observed_data(x)
  means <- effect_scale_means(posterior, x)
  classes <- pair_classes(posterior[idx, , drop = FALSE], x)
  points <- data.frame(row = idx, estimate1 = estimates[[1]][idx], estimate2 = estimates[[2]][idx],
    mean1 = means[[1]][idx], mean2 = means[[2]][idx], class = as.vector(classes))
  points$class <- factor(points$class, levels = names(class_colours))
  list(
    n = n, points = points, coordinates = fit_coordinates(x),
    class_labels = attr(classes, "labels"), class_title = attr(classes, "title"),
    title = "Estimates and their posterior means", subtitle = drawn_text(chosen, n)
  )
}

# The posterior means on the estimates' scale: for a fit to estimates
# with standard errors the table's effect-scale means where it has them
# apart from z-scale ones, otherwise its means.
effect_scale_means <- function(table, fit) {
  if (isTRUE(fit$per_pair_se) && all(c("effect_mean1", "effect_mean2") %in% names(table))) {
    return(list(table$effect_mean1, table$effect_mean2))
  }
  list(table$mean1, table$mean2)
}
