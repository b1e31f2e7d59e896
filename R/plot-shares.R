# The shares picture of plot(type = "shares"): the fitted share of all
# pairs of each kind of effect, as bars.

plot_shares <- function(x, ...) {
  pic <- shares_picture(x)
  given <- list(...)
  defaults <- list(
    height = rev(pic$shares), names.arg = rev(pic$labels), horiz = TRUE, las = 1,
    col = rev(pic$colours), border = NA, xlim = c(0, 1), xlab = "share of all pairs"
  )
  # Room on the left for the longest label.
  old <- graphics::par(mar = pmax(graphics::par("mar"), c(5.1, 0.6 + max(nchar(pic$labels)) * 0.55, 4.1, 2.1)))
  on.exit(graphics::par(old))
  args <- utils::modifyList(defaults, given)
  args$main <- NULL
  args$sub <- NULL
  bars <- do.call(graphics::barplot, args)
  graphics::text(rev(pic$shares), bars, rev(pic$value_labels), pos = 4, cex = 0.8, xpd = TRUE)
  draw_titles(given$main %||% pic$title, given$sub %||% pic$subtitle)
  pic$shares
}

# What the shares picture shows, whichever graphics system draws it.
shares_picture <- function(x) {
  x <- check_fit(x, "x")
  shares <- fit_shares(x)
  labels <- class_labels(x)[names(shares)]
  signal <- shares[names(shares) != "null"]
  split <- if (sum(signal) > 0 && length(signal) > 1L) {
    paste0("of the signal: ", paste(sprintf("%.0f %% %s", 100 * signal / sum(signal), labels[names(signal)]),
      collapse = ", "))
  }
  list(
    shares = shares, labels = unname(labels), value_labels = share_labels(shares),
    colours = unname(class_colours[names(shares)]),
    title = sprintf("Estimated shares of the %s pairs (%s prior)", format(x$n, big.mark = ","), x$prior),
    subtitle = split
  )
}

# The shares as the bars' labels, all to the same decimals: enough for
# the smallest share of at least 0.001 to show two significant digits
# (0.080 beside 0.057, not 0.0796 beside 0.057), at least two.
share_labels <- function(shares) {
  shown <- shares[shares >= 0.001]
  decimals <- if (length(shown)) max(2L, 1L - floor(log10(min(shown)))) else 2L
  formatC(unname(shares), format = "f", digits = decimals)
}
