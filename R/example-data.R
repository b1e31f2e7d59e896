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

#' Example data: two tissues' eQTL estimates (GTEx, FastQTL output)
#'
#' `system.file("extdata", "gtex-tissue1.fastqtl.gz", package = "dorvane")`
#' and `"gtex-tissue2.fastqtl.gz"` are real cis-eQTL summary statistics of
#' two GTEx tissues, as FastQTL's nominal pass writes them: tab-separated,
#' one row per gene and variant, with columns `gene_id`, `variant_id`,
#' `tss_distance`, `ma_samples`, `ma_count`, `maf`, `pval_nominal`, `slope`
#' (the effect estimate) and `slope_se` (its standard error; `-nan` where
#' no sample carries the minor allele). Each file holds 3,625 rows: every
#' variant of two genes both files hold, and 200 rows of a gene only that
#' file holds, so that joining them on `gene_id` and `variant_id` leaves
#' rows in one file only. Variants of one gene are in linkage
#' disequilibrium, so their estimates are not independent.
#'
#' They are a subset of the files published with the stephenslab/gtexresults
#' repository (`data/fastqtl/`, copyright 2016-2018 Sarah Urbut, Gao Wang,
#' Peter Carbonetto and Matthew Stephens, MIT licence: the notice and the
#' licence are in `system.file("extdata", "gtex-fastqtl.md", package =
#' "dorvane")`), made by `data-raw/make-gtex.R` in the source repository,
#' which copies the rows unchanged. `vignette("dorvane")` analyses them.
#'
#' @name dorvane-gtex-data
#' @examples
#' read_fastqtl <- function(file) read.delim(file, na.strings = c("NA", "-nan"))
#' tissue1 <- read_fastqtl(system.file("extdata", "gtex-tissue1.fastqtl.gz",
#'   package = "dorvane"))
#' tissue2 <- read_fastqtl(system.file("extdata", "gtex-tissue2.fastqtl.gz",
#'   package = "dorvane"))
#' both <- merge(tissue1, tissue2, by = c("gene_id", "variant_id"),
#'   suffixes = c("_1", "_2"))
#' nrow(both)
#' fit <- dorvane_fit("slope_1", "slope_2", se1 = "slope_se_1",
#'   se2 = "slope_se_2", data = both)
#' coef(fit)
NULL
