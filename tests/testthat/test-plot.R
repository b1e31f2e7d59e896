# The plot: graphics arguments, thinning that keeps the evidence, and the
# discoveries marked. The points are read back from the device's display
# list.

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
