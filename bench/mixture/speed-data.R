# The data sets of speed.R at n = 20,000 pairs, for the scripts that time
# fits beside its figures (speed-versus.R, collector.R): `one_sigma`, pairs
# with Sigma = [[1, .3], [.3, 1]], and `per_pair`, estimates with per-pair
# standard errors from 0.1 to 3 (the same effects' draw). `here` is this
# directory.
src <- readLines(file.path(here, "speed.R"))
from <- grep("^draw <- function", src)
eval(parse(text = src[from:(from + grep("^}", src[-seq_len(from)])[1])]))
rm(src, from)

speed_data <- function(n = 20000) {
  one_sigma <- draw(n, 20261221)
  set.seed(3)
  se1 <- exp(stats::runif(n, log(0.1), log(3)))
  se2 <- exp(stats::runif(n, log(0.1), log(3)))
  e <- draw(n, 2, se1, se2)
  list(one_sigma = one_sigma, per_pair = data.frame(b1 = e$w1, b2 = e$w2, se1 = se1, se2 = se2))
}
