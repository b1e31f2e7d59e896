#' Plot a fitted prior over its data
#'
#' Draws the pairs as a scatter coloured by their posterior probability of
#' signal, with the 95 % ellipses of the fitted signal prior N(0, V), of
#' the noise N(0, Sigma) and of the signal-plus-noise N(0, V + Sigma).
#'
#' @param x A [dorvane_fit()] result that kept its data.
#' @param max_points Largest number of pairs drawn; larger data sets are
#'   thinned to evenly spaced pairs.
#' @param main Title.
#' @param ... Passed on to [graphics::plot()].
#' @return `x`, invisibly.
#' @examples
#' fit <- dorvane_fit(read.csv(system.file("extdata", "pairs.csv",
#'   package = "dorvane")), sigma = c(1, 0.3, 1.5))
#' plot(fit)
#' @export
plot.dorvane_fit <- function(x, max_points = 20000L, main = NULL, ...) {
  x <- check_fit(x, "x")
  if (is.null(x$data)) stop_arg("x", "must be a fit that kept its data (keep_data = TRUE)")
  max_points <- check_whole(max_points, "max_points")
  d <- x$data
  idx <- seq_along(d$w1)
  if (length(idx) > max_points) idx <- unique(round(seq(1, length(idx), length.out = max_points)))
  d <- list(w1 = d$w1[idx], w2 = d$w2[idx])
  prob <- posterior_table(d, coef(x), packed(x$vprior), packed(x$sigma))$prob

  breaks <- seq(0, 1, by = 0.2)
  palette <- grDevices::hcl.colors(length(breaks) - 1L, "viridis", rev = TRUE)
  colour <- palette[findInterval(prob, breaks, rightmost.closed = TRUE, all.inside = TRUE)]
  draw <- order(prob) # strong evidence is drawn last, on top
  ellipses <- list(
    list(m = x$vprior, col = "#D55E00", lty = 1, label = "signal prior V"),
    list(m = x$sigma, col = "grey25", lty = 2, label = "noise Sigma"),
    list(m = x$vprior + x$sigma, col = "#0072B2", lty = 3, label = "V + Sigma")
  )
  paths <- lapply(ellipses, function(e) ellipse_path(e$m))
  lim1 <- range(d$w1, vapply(paths, function(p) range(p[, 1]), double(2)))
  lim2 <- range(d$w2, vapply(paths, function(p) range(p[, 2]), double(2)))
  if (is.null(main)) {
    cf <- coef(x)
    main <- sprintf("dorvane fit: p = %.3g, v11 = %.3g, rho = %.2f, v22 = %.3g", cf[1], cf[2], cf[3], cf[4])
  }
  sub <- if (length(idx) < x$n) sprintf("%d of %d pairs shown", length(idx), x$n)
  graphics::plot(d$w1[draw], d$w2[draw], col = colour[draw], pch = 16, cex = 0.6,
    xlim = lim1, ylim = lim2, xlab = "w1", ylab = "w2", main = main, sub = sub, ...)
  graphics::abline(h = 0, v = 0, col = "grey80")
  for (k in seq_along(ellipses)) {
    graphics::lines(paths[[k]], col = ellipses[[k]]$col, lty = ellipses[[k]]$lty, lwd = 2.5)
  }
  graphics::legend("topleft", legend = vapply(ellipses, `[[`, "", "label"),
    col = vapply(ellipses, `[[`, "", "col"), lty = vapply(ellipses, `[[`, 1, "lty"),
    lwd = 2.5, title = "95% ellipses", bg = "white", cex = 0.8)
  labels <- sprintf("%.1f-%.1f", breaks[-length(breaks)], breaks[-1])
  graphics::legend("bottomright", legend = rev(labels), col = rev(palette), pch = 16,
    title = "P(signal)", bg = "white", cex = 0.8)
  invisible(x)
}

# Points on the 95 % contour of N(0, m).
ellipse_path <- function(m, level = 0.95, points = 200L) {
  angle <- seq(0, 2 * pi, length.out = points)
  circle <- cbind(cos(angle), sin(angle)) * sqrt(stats::qchisq(level, 2))
  circle %*% chol(m)
}
