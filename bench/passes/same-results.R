# Every fit field and posterior column of the mixture prior from two
# installed versions of the package, compared: a few fits (one sigma, per
# pair standard errors, the noise correlation given and estimated, the z
# model), each version in its own R process.
#   Rscript bench/passes/same-results.R OLD_LIB NEW_LIB [N]
# Prints, per fit, the largest relative difference of any field or column
# (and of each posterior column), and whether the discovery lists (every
# kind, at 0.05) hold the same pairs, and the largest relative difference
# of their columns.
args <- commandArgs(trailingOnly = TRUE)

if (length(args) && args[1] == "--fits") {
  .libPaths(c(args[2], .libPaths()))
  suppressPackageStartupMessages(library(dorvane))
  n <- as.integer(args[4])
  set.seed(7)
  kind <- sample(0:3, n, TRUE, c(0.9, 0.03, 0.03, 0.04))
  x1 <- 3 * stats::rt(n, 4)
  th1 <- ifelse(kind %in% c(1, 3), x1, 0)
  th2 <- ifelse(kind == 2, 3 * stats::rnorm(n), ifelse(kind == 3, 0.8 * x1 + stats::rnorm(n), 0))
  se1 <- exp(stats::runif(n, log(0.2), log(2)))
  se2 <- exp(stats::runif(n, log(0.2), log(2)))
  e1 <- stats::rnorm(n)
  e2 <- 0.3 * e1 + sqrt(0.91) * stats::rnorm(n)
  b1 <- th1 + se1 * e1
  b2 <- th2 + se2 * e2
  b1[1:3] <- c(80, 0, -80) * se1[1:3]
  b2[1:3] <- c(0, 80, -80) * se2[1:3]
  w1 <- th1 + e1
  w2 <- th2 + 1.5 * e2
  fits <- list(
    sigma = function() dorvane_fit(w1, w2, sigma = c(1, 0.45, 2.25)),
    se_constant_cor_estimated = function() dorvane_fit(w1, w2, se1 = rep(1, n), se2 = rep(1.5, n)),
    se_cor_given = function() dorvane_fit(b1, b2, se1 = se1, se2 = se2, cor = 0.3),
    se_cor_estimated = function() dorvane_fit(b1, b2, se1 = se1, se2 = se2),
    z_model = function() dorvane_fit(b1, b2, se1 = se1, se2 = se2, cor = 0.3, effect_scale = "z")
  )
  out <- lapply(fits, function(f) {
    fit <- f()
    bys <- c("signal", "sign1", "sign2", "only1", "only2", "differ")
    list(fit = unclass(fit)[vapply(unclass(fit), function(x) is.numeric(x) || is.list(x), logical(1))],
      table = as.data.frame(predict(fit)),
      lists = lapply(stats::setNames(bys, bys), function(by) as.data.frame(dorvane_discoveries(fit, 0.05, by))))
  })
  saveRDS(out, args[3])
  quit(save = "no")
}

script <- sub("^--file=", "", grep("^--file=", commandArgs(), value = TRUE))
libs <- c(old = normalizePath(args[1]), new = normalizePath(args[2]))
n <- if (length(args) >= 3) args[3] else "30000"
files <- vapply(names(libs), function(v) {
  f <- tempfile(v, fileext = ".rds")
  system2(file.path(R.home("bin"), "Rscript"), c(script, "--fits", libs[[v]], f, n))
  f
}, "")
old <- readRDS(files[["old"]])
new <- readRDS(files[["new"]])
# The largest relative difference over every number of two objects of the
# same structure (NA where the structures differ).
numbers <- function(x) {
  if (is.list(x)) return(unlist(lapply(unname(x), numbers)))
  if (is.numeric(x) || is.logical(x)) as.numeric(x)
}
worst <- function(a, b) {
  a <- numbers(a)
  b <- numbers(b)
  if (length(a) != length(b)) return(NA_real_)
  same <- (is.na(a) & is.na(b)) | (!is.na(a) & !is.na(b) & a == b)
  if (all(same)) return(0)
  max(abs(a - b)[!same] / pmax(abs(a), abs(b))[!same])
}
cat(sprintf("n = %s; largest relative difference, old and new\n", n))
for (f in names(old)) {
  cat(sprintf("%-26s fit fields %.3g  posterior columns %.3g\n", f, worst(old[[f]]$fit, new[[f]]$fit),
    worst(old[[f]]$table, new[[f]]$table)))
  columns <- vapply(names(new[[f]]$table), function(col) worst(old[[f]]$table[[col]], new[[f]]$table[[col]]), 0)
  differ <- columns[is.na(columns) | columns > 0]
  if (length(differ)) cat("  columns that differ:", paste(sprintf("%s %.3g", names(differ), differ), collapse = ", "), "\n")
  lists <- vapply(names(new[[f]]$lists), function(by) {
    a <- old[[f]]$lists[[by]]
    b <- new[[f]]$lists[[by]]
    sprintf("%s %d %s %.3g", by, nrow(b), if (identical(rownames(a), rownames(b))) "same pairs" else "OTHER PAIRS",
      worst(a, b))
  }, "")
  cat("  lists:", paste(lists, collapse = "; "), "\n")
}
