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
#' and `--cor` (estimated when left out) instead; `--prior` picks the prior
#' family (`mixture`, the default, or `normal`). `--help` prints the usage.
#'
#' @section Input:
#' `INPUT` may be compressed (gzip, bzip2 or xz, e.g. `pairs.csv.gz`), `-`
#' for standard input, or a pipe such as `<(zcat pairs.csv.gz)`. It is
#' first copied (decompressed) to a scratch folder in `tempdir()` (set
#' `TMPDIR` to a folder with room for it) and read from there: a file
#' replaced, cut short or removed while the run goes on cannot mix into
#' the results, and one that changes while it is copied (its size or
#' modification time) is an error. A `.tsv` or `.tab` file is read as
#' tab-separated, any other by the separator data.table detects; `--dec ,`
#' reads decimal commas. `OUTPUT_PREFIX` defaults to INPUT's name without
#' `.csv`, `.tsv`, `.tab`, `.txt` and `.gz`, `.bz2`, `.xz`, in the current
#' directory, and to `dorvane` for standard input and pipes.
#'
#' With `--second FILE --key COLS` the pairs come from two files, one per
#' study: FILE is joined to INPUT on the key columns as [dorvane_join()]
#' does (rows whose key is repeated in a file are left out), the counts
#' are reported on standard error, `--w1-col` and `--se1-col` name INPUT's
#' columns and `--w2-col` and `--se2-col` FILE's; columns found in both
#' files are named with `_1` and `_2`.
#'
#' A missing value (an empty field, `NA`, `NaN`, `nan` or `-nan`, in any
#' mix) in a column the fit uses leaves its row out of the fit and of the tables, and standard error
#' says how many rows were dropped and in which columns, as
#' [dorvane_fit()] does with `na.action = na.omit`. `--na-action exclude`
#' keeps those rows in the posterior table with empty posterior columns;
#' `--na-action fail` makes them an error. An infinite value, text, or a
#' standard error that is not positive is an error naming the column and
#' the row.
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
#' A prefix ending in `.gz` writes gzip-compressed tables
#' (`PREFIX-posterior.csv.gz`, `PREFIX-discoveries.csv.gz`). The tables are
#' written with a decimal point.
#' * `PREFIX-posterior.csv`: every input column, then the columns of
#'   [predict.dorvane_fit()], one row per pair fitted (per input row with
#'   `--na-action exclude`).
#' * `PREFIX-discoveries.csv` (with `--fdr`): the rows of the discoveries at
#'   that rate, strongest first, as [dorvane_discoveries()] lists them.
#' * `PREFIX-plot.png`: the plot of [plot.dorvane_fit()].
#'
#' Errors are one line on standard error with exit status 1 (2 for a usage
#' error, 130 for an interrupt), and leave no output files behind. A plot
#' that cannot be drawn is a warning on standard error; the tables are
#' written.
#'
#' The files under a prefix are always those of one complete run. They are
#' written under scratch names (`.part`) and renamed when all are done; a
#' run removes the files an earlier run wrote under its prefix that it
#' does not write itself (a discovery list, a plot, the tables of the
#' other compression), naming them on standard error. While it runs,
#' `PREFIX.lock` (a folder naming its process) refuses a second run on
#' the same prefix; a run that finds the lock of a process that is gone
#' (killed, or on a host that crashed) removes what that run left. When standard error is a
#' terminal, a progress bar shows the stages there; otherwise it has only
#' the errors, the fit's warnings and the note on dropped rows.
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
