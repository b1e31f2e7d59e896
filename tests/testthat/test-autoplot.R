# autoplot(): the pictures of plot() drawn with ggplot2.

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
