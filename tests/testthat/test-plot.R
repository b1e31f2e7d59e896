# The plot: graphics arguments, thinning that keeps the evidence, and the
# discoveries marked. The points are read back from the device's display
# list.

# What the device was asked to draw, from its display list: each set of
# points (not lines; legends last) with its x coordinates, symbols, colours
# and sizes, the titles and subtitle, and the plot region.
drawn <- function() {
  calls <- recordPlot()[[1]]
  of <- function(routine) Filter(function(entry) identical(entry[[2]][[1]]$name, routine), calls)
  bold <- function(entry) identical(entry[[2]][[11]], 2)
  points <- Filter(function(entry) identical(entry[[2]][[3]], "p"), of("C_plotXY"))
  list(
    sets = lapply(points, function(entry) entry[[2]][[2]]$x),
    style = lapply(points, function(entry) list(pch = entry[[2]][[4]], col = entry[[2]][[6]], cex = entry[[2]][[8]])),
    # The title (bold) and the subtitle under it are margin text.
    titles = unlist(lapply(Filter(bold, of("C_mtext")), function(entry) entry[[2]][[2]])),
    title_cex = unlist(lapply(Filter(bold, of("C_mtext")), function(entry) entry[[2]][[9]])),
    subtitle = gsub("\n", " ", unlist(lapply(Filter(Negate(bold), of("C_mtext")), function(entry) entry[[2]][[2]])),
      fixed = TRUE),
    usr = graphics::par("usr")
  )
}

with_png <- function(code) {
  file <- tempfile(fileext = ".png")
  grDevices::png(file, width = 600, height = 600)
  on.exit(grDevices::dev.off())
  grDevices::dev.control("enable")
  force(code)
  drawn()
}

test_that("the usual graphics arguments reach the plot", {
  d <- read.csv(system.file("extdata", "pairs.csv", package = "dorvane"))
  fit <- dorvane_fit(d, sigma = c(1, 0.3, 1.5), prior = "normal")
  got <- with_png(plot(fit, xlim = c(-3, 3), ylim = c(-2, 2), main = "mine", xlab = "a",
    ylab = "b", pch = 3, cex = 1, col = "black"))
  expect_length(got$sets[[1]], nrow(d))
  expect_setequal(got$sets[[1]], d$w1)
  expect_equal(got$usr, c(-3, 3, -2, 2) * 1.08) # R extends each axis by 4 % a side
  expect_identical(got$style[[1]], list(pch = 3, col = "black", cex = 1))
  expect_identical(got$titles[1], "mine")
  # Colours given per pair of the data follow their pairs through the thinning.
  colours <- ifelse(seq_len(nrow(d)) %% 2 == 0, "red", "blue")
  got <- with_png(plot(fit, col = colours, max_points = 100))
  drawn_rows <- match(got$sets[[1]], d$w1)
  expect_gte(length(drawn_rows), 100)
  expect_identical(got$style[[1]]$col, colours[drawn_rows])
  expect_error(plot(fit, fdr = 2), "`fdr`")
  expect_error(plot(fit, posterior = predict(fit)[1:5, ]), "`posterior`")
})

test_that("thinning keeps every pair with prob > 0.5 and every discovery, and marks the discoveries", {
  d <- dorvane_simulate(30000, p = 0.01, vprior = c(16, 4, 9), sigma = c(1, 0.3, 1.5), seed = 4)
  fit <- dorvane_fit(d[c("w1", "w2")], sigma = c(1, 0.3, 1.5), prior = "normal")
  post <- predict(fit)
  strong <- post$prob > 0.5
  found <- dorvane_discoveries(fit, fdr = 0.2)
  expect_gt(sum(strong), 100)
  sets <- with_png(plot(fit, max_points = 1000, fdr = 0.2, posterior = post))$sets
  # The pairs, the rings round the discoveries, then the legends' symbols.
  expect_true(all(d$w1[strong] %in% sets[[1]]))
  expect_true(all(d$w1[as.integer(rownames(found))] %in% sets[[1]]))
  expect_lte(length(sets[[1]]), 1000 + sum(strong | seq_along(strong) %in% as.integer(rownames(found))))
  expect_setequal(sets[[2]], d$w1[as.integer(rownames(found))])
})

test_that("at 10^6 pairs the plot draws the bulk too, thins the strong pairs and says so", {
  n <- 1e6
  d <- dorvane_simulate(n, 0.05, c(9, 3, 4), c(1, 0.3, 1.5), seed = 11)
  fit <- dorvane_fit(d$w1, d$w2, sigma = c(1, 0.3, 1.5), prior = "normal")
  post <- predict(fit)
  strong <- post$prob > 0.5
  expect_gt(sum(strong), 20000) # the strong pairs alone exceed the budget
  shown <- NULL
  got <- with_png(shown <- plot(fit, posterior = post, fdr = 0.05))
  # What the device drew is what plot() says it drew, weakest first.
  expect_identical(got$sets[[1]], shown$w1)
  expect_identical(shown$w1, d$w1[shown$row])
  expect_false(is.unsorted(shown$prob))
  expect_identical(nrow(shown), 20000L)
  expect_identical(shown$strong, strong[shown$row] | shown$discovery)
  expect_identical(sum(!shown$strong), 10000L)
  expect_true(all(post$prob[shown$row[!shown$strong]] <= 0.5))
  # The bulk drawn is spread over the data, not its first rows.
  expect_gt(min(diff(sort(shown$row[!shown$strong]))), 50)
  expect_match(got$subtitle,
    "drawn: 10,000 of [0-9,]+ pairs with P\\(signal\\) > 0.5 or discovered, 10,000 of [0-9,]+ others")
  # The discoveries drawn are ringed; none is ringed that was not drawn.
  expect_setequal(got$sets[[2]], shown$w1[shown$discovery])
})

test_that("few strong pairs are all drawn and the bulk fills the rest", {
  prob <- c(rep(0.9, 30), rep(0.1, 970))
  chosen <- dorvane:::pairs_to_draw(prob, always = 40:41, max_points = 100)
  expect_identical(chosen$strong, c(1:30, 40:41))
  expect_length(chosen$bulk, 68)
  small <- dorvane:::pairs_to_draw(prob[1:60], integer(0), max_points = 100)
  expect_identical(sort(c(small$strong, small$bulk)), 1:60)
  expect_null(dorvane:::drawn_text(small, 60))
})

test_that("autoplot() draws the same picture with ggplot2", {
  skip_if_not_installed("ggplot2")
  d <- dorvane_simulate(30000, 0.05, c(9, 3, 4), c(1, 0.3, 1.5), seed = 12)
  fit <- dorvane_fit(d[c("w1", "w2")], sigma = c(1, 0.3, 1.5), prior = "normal")
  post <- predict(fit)
  shown <- NULL
  base <- with_png(shown <- plot(fit, posterior = post, fdr = 0.1, max_points = 2000))
  gg <- ggplot2::autoplot(fit, posterior = post, fdr = 0.1, max_points = 2000)
  expect_s3_class(gg, "ggplot")
  expect_identical(gg$data[names(shown)], shown)
  joined <- function(text) gsub("\n", " ", text, fixed = TRUE)
  expect_identical(joined(gg$labels$subtitle), base$subtitle)
  expect_identical(joined(gg$labels$title), joined(base$titles[1]))
  layers <- vapply(gg$layers, function(l) class(l$geom)[1], "")
  # Points, then the rings, then the three ellipses (on a white halo) on top.
  expect_identical(tail(layers, 3), c("GeomPoint", "GeomPath", "GeomPath"))
  expect_identical(nrow(gg$layers[[4]]$data), sum(shown$discovery))
  file <- tempfile(fileext = ".png")
  grDevices::png(file, width = 600, height = 600)
  print(gg)
  grDevices::dev.off()
  expect_gt(file.size(file), 10000)
  expect_error(ggplot2::autoplot(fit, colour = "red"), "`colour` is not an argument")
})

test_that("the plot draws on a headless device", {
  d <- read.csv(system.file("extdata", "pairs.csv", package = "dorvane"))
  fit <- dorvane_fit(d, sigma = c(1, 0.3, 1.5), prior = "normal")
  file <- tempfile(fileext = ".pdf")
  grDevices::pdf(file)
  expect_identical(nrow(plot(fit, max_points = 500)), 500L)
  grDevices::dev.off()
  expect_gt(file.size(file), 1000)
})

test_that("with standard errors the ellipses are on the z axes: equal SEs draw what the z-scores' fit draws", {
  d <- dorvane_simulate(3000, p = 0.3, vprior = c(9, 4, 6), sigma = c(1, 0.2, 1), seed = 21)
  se <- 0.1
  by_se <- dorvane_fit(d$w1 * se, d$w2 * se, se1 = rep(se, 3000), se2 = rep(se, 3000), cor = 0.2)
  by_z <- dorvane_fit(d$w1, d$w2, sigma = c(1, 0.2, 1))
  paths <- function(fit) lapply(dorvane:::plot_picture(fit, 500L, NULL, "signal", NULL)$ellipses, `[[`, "path")
  expect_equal(paths(by_se), paths(by_z), tolerance = 1e-6)
  # The signal's ellipse spans the signal, not a tenth of it.
  expect_gt(max(abs(paths(by_se)[[1]])), 5)
})

test_that("fits without signal draw every picture, and long titles are broken to the device's width", {
  fits <- suppressWarnings(list(
    two = dorvane_fit(c(0, 0.1), c(0, 0.2), sigma = c(1, 0, 1)),
    zeros = dorvane_fit(rep(0, 500), rep(0, 500), sigma = c(1, 0, 1)),
    normal = dorvane_fit(rep(0, 500), rep(0, 500), sigma = c(1, 0, 1), prior = "normal")
  ))
  for (name in names(fits)) {
    for (type in c("data", "shares", "shrinkage")) {
      expect_no_error(with_png(plot(fits[[name]], type = type)), message = paste(name, type))
      if (requireNamespace("ggplot2", quietly = TRUE)) {
        expect_no_error(with_png(print(ggplot2::autoplot(fits[[name]], type = type))), message = paste(name, type))
      }
    }
  }
  long <- paste(rep("a title longer than any device is wide", 4), collapse = ", ")
  file <- tempfile(fileext = ".png")
  grDevices::png(file, width = 480, height = 480)
  on.exit(grDevices::dev.off())
  grDevices::dev.control("enable")
  plot(fits$zeros, main = long)
  got <- drawn()
  lines <- strsplit(got$titles, "\n", fixed = TRUE)[[1]]
  expect_gt(length(lines), 1)
  expect_identical(paste(lines, collapse = " "), long)
  widths <- graphics::strwidth(lines, "inches", cex = got$title_cex, font = 2)
  expect_true(all(widths <= graphics::par("fin")[1]))
})

test_that("the shares and shrinkage pictures show the fit's shares and each pair's estimate and mean", {
  set.seed(31)
  d <- data.frame(liver = c(stats::rnorm(900), stats::rnorm(100, 0, 6)), muscle = stats::rnorm(1000))
  fit <- dorvane_fit("liver", "muscle", sigma = c(1, 0, 1), data = d)
  got <- NULL
  with_png(got <- plot(fit, type = "shares"))
  expect_identical(got, c(null = 1 - coef(fit)[["p"]], only1 = coef(fit)[[2]], only2 = coef(fit)[[3]],
    shared = coef(fit)[[4]]))
  post <- predict(fit)
  classes <- c("null", "only1", "only2", "shared")
  prob_columns <- paste0("prob_", classes)
  no_classes <- post[setdiff(names(post), prob_columns)]
  with_png(got <- plot(fit, type = "shrinkage", posterior = no_classes, max_points = 300))
  expect_lte(nrow(got), 300 + sum(post$prob > 0.5))
  expect_identical(got$estimate1, d$liver[got$row])
  expect_identical(got$mean2, post$mean2[got$row])
  # Without class probabilities a pair's class is where its sign is sure.
  sure1 <- post$lfsr1[got$row] <= 0.05
  sure2 <- post$lfsr2[got$row] <= 0.05
  expect_identical(got$class == "only1", sure1 & !sure2)
  expect_identical(got$class == "shared", sure1 & sure2)
  # With them, the most probable class.
  probs <- matrix(stats::runif(4000), ncol = 4, dimnames = list(NULL, prob_columns))
  with_probs <- no_classes
  with_probs[prob_columns] <- as.data.frame(probs)
  with_png(got <- plot(fit, type = "shrinkage", posterior = with_probs))
  expect_identical(as.character(got$class), classes[max.col(probs, "first")[got$row]])
  # The user's names label the bars; the normal prior has null and shared.
  expect_identical(dorvane:::shares_picture(fit)$labels, c("null", "only liver", "only muscle", "shared"))
  normal <- suppressWarnings(dorvane_fit(d, sigma = c(1, 0, 1), prior = "normal"))
  expect_named(dorvane:::shares_picture(normal)$shares, c("null", "shared"))
  expect_error(plot(fit, type = "pie"), "`type` must be one of")
  skip_if_not_installed("ggplot2")
  gg <- ggplot2::autoplot(fit, type = "shrinkage", posterior = post, max_points = 300)
  expect_identical(nrow(gg$data), 2L * nrow(got[got$row %in% gg$data$row, ]))
  expect_identical(ggplot2::autoplot(fit, type = "shares")$data$share, unname(dorvane:::fit_shares(fit)))
})
