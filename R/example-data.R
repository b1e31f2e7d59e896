#' Example data: 2,000 simulated pairs with a known prior
#'
#' `system.file("extdata", "pairs.csv", package = "dorvane")` is a CSV file
#' with columns `w1` and `w2`: 2,000 pairs drawn from the package's model
#' with p = 0.2, v11 = 4, rho = 0.6, v22 = 1 (V = \[\[4, 1.2\], \[1.2, 1\]\])
#' and noise Sigma = \[\[1, 0.3\], \[0.3, 1.5\]\], so `sigma = c(1, 0.3, 1.5)`.
#' It was made by `data-raw/make-pairs.R` in the source repository with
#' `set.seed(20261221)` and base R's default generators: a uniform draw per
#' pair below p marks signal, the signal is standard normals times
#' `chol(V)`, the noise standard normals times `chol(Sigma)`, and the sums
#' are rounded to 6 significant digits.
#'
#' @name dorvane-example-data
#' @examples
#' d <- read.csv(system.file("extdata", "pairs.csv", package = "dorvane"))
#' str(d)
#' coef(dorvane_fit(d, sigma = c(1, 0.3, 1.5), prior = "normal"))
NULL
