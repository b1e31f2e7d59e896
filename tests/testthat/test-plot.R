# The plot: graphics arguments, thinning that keeps the evidence, and the
# discoveries marked. The points are read back from the device's display
# list.

# The x coordinates of every set of points (not lines) drawn on the
# current device, legends last.
drawn_points <- function() {
  calls <- recordPlot()[[1]]
  sets <- Filter(function(entry) {
    identical(entry[[2]][[1]]$name, "C_plotXY") && identical(entry[[2]][[3]], "p")
  }, calls)
  lapply(sets, function(entry) entry[[2]][[2]]$x)
}

with_png <- function(code) {
  file <- tempfile(fileext = ".png")
  grDevices::png(file, width = 600, height = 600)
  on.exit(grDevices::dev.off())
  grDevices::dev.control("enable")
  force(code)
  drawn_points()
}

test_that("the usual graphics arguments reach the plot", {
  d <- read.csv(system.file("extdata", "pairs.csv", package = "dorvane"))
  fit <- dorvane_fit(d, sigma = c(1, 0.3, 1.5))
  sets <- with_png(plot(fit, xlim = c(-3, 3), ylim = c(-2, 2), main = "mine", xlab = "a",
    ylab = "b", pch = 3, cex = 1, col = "black"))
  expect_length(sets[[1]], nrow(d))
  expect_setequal(sets[[1]], d$w1)
  sets <- with_png(plot(fit, col = rep(c("red", "blue"), 1000), max_points = 100))
  expect_gte(length(sets[[1]]), 100)
  expect_error(plot(fit, fdr = 2), "`fdr`")
  expect_error(plot(fit, posterior = predict(fit)[1:5, ]), "`posterior`")
})

test_that("thinning keeps every pair with prob > 0.5 and every discovery, and marks the discoveries", {
  d <- dorvane_simulate(30000, p = 0.01, vprior = c(16, 4, 9), sigma = c(1, 0.3, 1.5), seed = 4)
  fit <- dorvane_fit(d[c("w1", "w2")], sigma = c(1, 0.3, 1.5))
  post <- predict(fit)
  strong <- post$prob > 0.5
  found <- dorvane_discoveries(fit, fdr = 0.2)
  expect_gt(sum(strong), 100)
  sets <- with_png(plot(fit, max_points = 1000, fdr = 0.2, posterior = post))
  # The pairs, the rings round the discoveries, then the legends' symbols.
  expect_true(all(d$w1[strong] %in% sets[[1]]))
  expect_true(all(d$w1[as.integer(rownames(found))] %in% sets[[1]]))
  expect_lte(length(sets[[1]]), 1000 + sum(strong | seq_along(strong) %in% as.integer(rownames(found))))
  expect_setequal(sets[[2]], d$w1[as.integer(rownames(found))])
})
