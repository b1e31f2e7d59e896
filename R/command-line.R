#' The command line: dorvane-fit
#'
#' `dorvane-fit` fits the prior to the pairs in a CSV file, prints the fit's
#' summary and writes the posterior table, a plot and, with `--fdr`, the
#' discovery list, without a line of R. It is installed with the package as
#' `system.file("scripts", "dorvane-fit", package = "dorvane")` and run with
#' `Rscript`:
#'
#' ```
#' Rscript SCRIPT [options] INPUT.csv [S11 S12 S22] [OUTPUT_PREFIX]
#' ```
#'
#' `S11 S12 S22` is the noise covariance \eqn{\Sigma}{Sigma} (or
#' `--sigma`); with per-pair standard errors give `--se1-col`, `--se2-col`
#' and `--cor` instead. `OUTPUT_PREFIX` defaults to INPUT's name without
#' `.csv`, in the current directory. `--help` prints the usage.
#'
#' @section Options:
#' ```{r, echo = FALSE, results = "asis"}
#' option_line <- function(o) {
#'   flags <- paste0("`", c(if (!is.na(o@short_flag)) o@short_flag, o@long_flag), "`", collapse = ", ")
#'   metavar <- if (length(o@metavar) && nzchar(o@metavar)) paste0(" `", o@metavar, "`") else ""
#'   help <- gsub("([][])", "\\\\\\1", o@help)
#'   paste0("* ", flags, metavar, ": ", help)
#' }
#' cat("", vapply(cli_options(), option_line, ""), sep = "\n")
#' ```
#'
#' @section Output:
#' * `PREFIX-posterior.csv`: every input column, then the columns of
#'   [predict.dorvane_fit()], one row per pair.
#' * `PREFIX-discoveries.csv` (with `--fdr`): the rows of the discoveries at
#'   that rate, strongest first, as [dorvane_discoveries()] lists them.
#' * `PREFIX-plot.png`: the plot of [plot.dorvane_fit()].
#'
#' Errors are one line on standard error with exit status 1 (2 for a usage
#' error), and leave no output files behind.
#'
#' @name dorvane-command-line
#' @aliases dorvane-fit
#' @seealso The vignette's section on the command line:
#'   `vignette("dorvane")`.
#' @examples
#' script <- system.file("scripts", "dorvane-fit", package = "dorvane")
#' pairs <- system.file("extdata", "pairs.csv", package = "dorvane")
#' out <- file.path(tempdir(), "pairs")
#' system2(file.path(R.home("bin"), "Rscript"),
#'   c(script, pairs, "1", "0.3", "1.5", out, "--fdr", "0.05"))
#' head(read.csv(paste0(out, "-discoveries.csv")))
#' unlink(paste0(out, c("-posterior.csv", "-discoveries.csv", "-plot.png")))
NULL
