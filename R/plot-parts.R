# What the three pictures share, in base graphics and ggplot2 alike: titles
# broken to the device's width, which pairs are drawn, and the kinds of
# effect with their names, colours and fitted shares.

# The title and subtitle of a base-graphics plot, each broken into lines
# that fit the device's width, the subtitle under the title, both in the
# top margin: a title too tall for what the subtitle leaves is drawn
# smaller.
draw_titles <- function(main, sub) {
  sub_lines <- 0
  if (length(sub) && !is.na(sub[1]) && nzchar(sub[1])) {
    sub <- fit_lines(sub, 0.8, 1)
    sub_lines <- line_count(sub)
    graphics::mtext(sub, side = 3, line = 0.3, cex = 0.8)
  }
  if (length(main) && !is.na(main[1]) && nzchar(main[1])) {
    base <- 0.6 + 0.8 * sub_lines
    for (cex in c(1.2, 1, 0.85, 0.7)) {
      lines <- fit_lines(main, cex, 2)
      if (base + cex * line_count(lines) <= graphics::par("mar")[3]) break
    }
    # Lines of margin text stack upwards from the last, at `line`.
    graphics::mtext(lines, side = 3, line = base, cex = cex, font = 2)
  }
}

line_count <- function(text) lengths(strsplit(text, "\n", fixed = TRUE))

# `text` broken at spaces into lines no wider than `width` inches.
# A title is centred on the plot region, so it has twice the room between
# that centre and the nearer edge of the figure.
title_room <- function() {
  fin <- graphics::par("fin")[1]
  centre <- mean(graphics::par("plt")[1:2]) * fin
  2 * min(centre, fin - centre)
}


fit_lines <- function(text, cex, font, width = title_room()) {
  text <- paste(text, collapse = " ")
  room <- width * 0.96
  if (graphics::strwidth(text, "inches", cex = cex, font = font) <= room) return(text)
  words <- strsplit(text, " ", fixed = TRUE)[[1]]
  lines <- character(0)
  line <- words[1]
  for (word in words[-1]) {
    longer <- paste(line, word)
    if (graphics::strwidth(longer, "inches", cex = cex, font = font) <= room) {
      line <- longer
    } else {
      lines <- c(lines, line)
      line <- word
    }
  }
  paste(c(lines, line), collapse = "\n")
}

ring_colour <- "#CC0000"

# The pairs to draw, as indices into the data: the strong ones (`always`,
# and prob > 0.5) and the bulk (the others), each thinned to evenly spaced
# pairs in data order. The bulk keeps at least half of max_points, so the
# noise is drawn however much evidence there is; the strong pairs take
# what the bulk leaves.
pairs_to_draw <- function(prob, always, max_points) {
  is_strong <- !is.na(prob) & prob > 0.5
  is_strong[always] <- TRUE
  strong <- which(is_strong)
  bulk <- which(!is_strong)
  bulk_room <- min(length(bulk), max(max_points - length(strong), ceiling(max_points / 2)))
  list(
    strong = evenly_spaced(strong, max_points - bulk_room), bulk = evenly_spaced(bulk, bulk_room),
    strong_total = length(strong), bulk_total = length(bulk)
  )
}

evenly_spaced <- function(x, room) {
  if (length(x) <= room) return(x)
  x[unique(round(seq(1, length(x), length.out = room)))]
}

# The subtitle: what of each group was drawn, when not everything was.
drawn_text <- function(chosen, n) {
  if (length(chosen$strong) + length(chosen$bulk) == n) return(NULL)
  count <- function(k) format(k, big.mark = ",")
  share <- function(drawn, total) {
    if (drawn == total) paste("all", count(total)) else paste(count(drawn), "of", count(total))
  }
  sprintf("drawn: %s pairs with P(signal) > 0.5 or discovered, %s others (evenly spaced)",
    share(length(chosen$strong), chosen$strong_total), share(length(chosen$bulk), chosen$bulk_total))
}

# The kinds of effect a pair can have, as the pictures name and colour
# them: none, in one coordinate only (each), in both.
class_colours <- c(null = "grey60", only1 = "#D55E00", only2 = "#009E73", shared = "#7B3FA0")

class_labels <- function(fit) {
  coords <- fit_coordinates(fit)
  c(null = "null", only1 = paste("only", coords[1]), only2 = paste("only", coords[2]), shared = "shared")
}

# Each pair's kind of effect, from a posterior table: the most probable
# class where the table has the class probabilities, otherwise the
# coordinates whose sign is sure (lfsr at most `lfsr`). A factor with the
# levels of class_colours; `title` says which rule made it.
pair_classes <- function(table, fit, lfsr = 0.05) {
  labels <- class_labels(fit)
  prob_columns <- paste0("prob_", names(class_colours))
  if (all(prob_columns %in% names(table))) {
    probs <- as.matrix(as.data.frame(table)[prob_columns])
    probs[is.na(probs)] <- -1
    code <- max.col(probs, ties.method = "first")
    title <- "most probable kind"
  } else {
    sure1 <- !is.na(table$lfsr1) & table$lfsr1 <= lfsr
    sure2 <- !is.na(table$lfsr2) & table$lfsr2 <= lfsr
    code <- 1L + sure1 + 2L * sure2
    coords <- fit_coordinates(fit)
    labels <- c(null = "neither", only1 = coords[1], only2 = coords[2], shared = "both")
    title <- sprintf("sign sure (lfsr <= %g) in", lfsr)
  }
  structure(factor(names(class_colours)[code], levels = names(class_colours)), labels = labels, title = title)
}

# The fitted shares of all pairs by kind of effect: the mixture's
# coefficients p, only 1, only 2, shared (by position: their names follow
# the coordinates), or for a prior without single-coordinate effects
# (the normal prior) null and shared.
fit_shares <- function(fit) {
  cf <- coef(fit)
  p <- cf[[1]]
  if (length(cf) == 4L && identical(names(cf)[4], "shared")) {
    return(c(null = 1 - p, only1 = cf[[2]], only2 = cf[[3]], shared = cf[[4]]))
  }
  c(null = 1 - p, shared = p)
}
