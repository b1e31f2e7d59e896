# The plots as drawn, read back from the device, for the tests of each
# picture.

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

# 1000 pairs, 100 of them with an effect in the first coordinate only,
# in columns liver and muscle, and their mixture fit.
liver_muscle_fit <- function() {
  set.seed(31)
  d <- data.frame(liver = c(stats::rnorm(900), stats::rnorm(100, 0, 6)), muscle = stats::rnorm(1000))
  list(d = d, fit = dorvane_fit("liver", "muscle", sigma = c(1, 0, 1), data = d))
}
