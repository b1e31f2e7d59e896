# Writes inst/extdata/pairs.csv, the example data set: 2,000 simulated pairs
# from the package's model with a known prior, drawn by dorvane_simulate().
# Run from the repository root with the package installed:
#   Rscript data-raw/make-pairs.R
#
# Truth: p = 0.2, v11 = 4, rho = 0.6, v22 = 1 (V = [[4, 1.2], [1.2, 1]]);
# noise Sigma = [[1, 0.3], [0.3, 1.5]] (s11 = 1, s12 = 0.3, s22 = 1.5).
# The two variances of V and of Sigma differ, so a fit that swapped the
# coordinates would show it. Seed 20261221, base R's default generators;
# values rounded to 6 significant digits.
library(dorvane)
d <- dorvane_simulate(2000, p = 0.2, vprior = c(4, 1.2, 1), sigma = c(1, 0.3, 1.5), seed = 20261221)
write.csv(data.frame(w1 = signif(d$w1, 6), w2 = signif(d$w2, 6)), "inst/extdata/pairs.csv",
  row.names = FALSE)
