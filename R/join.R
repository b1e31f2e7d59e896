#' Join two studies' summary statistics on key columns
#'
#' Genomics results come as one file per study or tissue, each with a row
#' per gene and variant. `dorvane_join()` joins two such tables on their
#' key columns, so that each row holds one pair of estimates for
#' [dorvane_fit()]. Rows whose key appears more than once in either table
#' are left out (which of them would pair is not known), as are rows
#' found in one table only; how many of each is reported.
#'
#' @param x,y Data frames, the first and second study's rows.
#' @param key Names of the key columns, present in both. Keys are compared
#'   as text, so `1` in one table matches `"1"` in the other; a missing key
#'   matches nothing (its row counts as found in one table only).
#' @param suffixes Appended to the names of the other columns found in
#'   both tables, `x`'s first.
#' @param quiet If `FALSE` (the default), a message gives the counts.
#' @return A data frame with a row per key found once in each table, in
#'   `x`'s order: the key columns (as in `x`), then `x`'s other columns,
#'   then `y`'s.
#'   Its attribute `"counts"` holds `matched`, `only_x`, `only_y` (rows
#'   with a unique key in one table only), `duplicated_x` and
#'   `duplicated_y` (rows whose key is repeated in that table).
#' @seealso [dorvane_fit()]; the command line joins two files with
#'   `--second` and `--key` ([dorvane-command-line]).
#' @examples
#' liver <- data.frame(gene = c("g1", "g2", "g3", "g3"), snp = c(1, 2, 3, 3),
#'   beta = c(0.5, -0.2, 0.1, 0.3), se = 0.1)
#' muscle <- data.frame(gene = c("g2", "g1", "g4"), snp = c("2", "1", "4"),
#'   beta = c(-0.4, 0.6, 0.2), se = 0.2)
#' both <- dorvane_join(liver, muscle, key = c("gene", "snp"))
#' both
#' attr(both, "counts")
#' @export
dorvane_join <- function(x, y, key, suffixes = c("_1", "_2"), quiet = FALSE) {
  if (!is.data.frame(x)) stop_arg("x", "must be a data frame, not ", class(x)[1])
  if (!is.data.frame(y)) stop_arg("y", "must be a data frame, not ", class(y)[1])
  if (!is.character(key) || !length(key) || anyNA(key) || anyDuplicated(key)) {
    stop_arg("key", "must name distinct columns")
  }
  if (!is.character(suffixes) || length(suffixes) != 2L || anyNA(suffixes) || suffixes[1] == suffixes[2]) {
    stop_arg("suffixes", "must be two different strings")
  }
  for (side in c("x", "y")) {
    absent <- setdiff(key, names(get(side)))
    if (length(absent)) stop_arg("key", "names ", absent[1], ", which is not a column of `", side, "`")
  }
  joined <- join_tables(x, y, key, suffixes)
  if (!isTRUE(quiet)) message(join_report(attr(joined, "counts"), "x", "y", key))
  joined
}

# The join itself: data.table's merge of the keys (as text) and the rows'
# numbers, then each column taken once by those numbers. (The package does
# not import data.table, whose `[` would act as a data frame's here; the
# columns are handled as plain vectors.)
join_tables <- function(x, y, key, suffixes) {
  x <- as.list(x)
  y <- as.list(y)
  # A missing key matches nothing, not even another missing key.
  usable <- function(d) {
    keys <- data.table::setDT(lapply(d[key], as.character))
    missing <- Reduce(`|`, lapply(keys, is.na))
    repeated <- (duplicated(keys) | duplicated(keys, fromLast = TRUE)) & !missing
    list(keys = keys, missing = missing, repeated = repeated)
  }
  ux <- usable(x)
  uy <- usable(y)
  numbered <- function(u, name) {
    rows <- which(!u$missing & !u$repeated)
    data.table::setDT(c(lapply(u$keys, `[`, rows), stats::setNames(list(rows), name)))
  }
  pairs <- merge(numbered(ux, ".dorvane_i"), numbered(uy, ".dorvane_j"), by = key, sort = FALSE)
  in_x_order <- order(pairs[[".dorvane_i"]])
  i <- pairs[[".dorvane_i"]][in_x_order]
  j <- pairs[[".dorvane_j"]][in_x_order]
  # Suffixes for the other columns found in both, as merge() would add.
  x_other <- setdiff(names(x), key)
  y_other <- setdiff(names(y), key)
  common <- intersect(x_other, y_other)
  suffixed <- function(cols, suffix) ifelse(cols %in% common, paste0(cols, suffix), cols)
  columns <- c(lapply(x[key], `[`, i), lapply(x[x_other], `[`, i), lapply(y[y_other], `[`, j))
  names(columns) <- c(key, suffixed(x_other, suffixes[1]), suffixed(y_other, suffixes[2]))
  joined <- structure(columns, class = "data.frame", row.names = .set_row_names(length(i)))
  matched <- length(i)
  unique_rows <- function(u) sum(!u$repeated)
  attr(joined, "counts") <- c(matched = matched, only_x = unique_rows(ux) - matched,
    only_y = unique_rows(uy) - matched, duplicated_x = sum(ux$repeated), duplicated_y = sum(uy$repeated))
  joined
}

join_report <- function(counts, x, y, key) {
  rows <- function(n) if (n == 1L) "1 row" else paste(n, "rows")
  paste0("joined ", x, " and ", y, " on ", paste(key, collapse = ", "), ": ", rows(counts[["matched"]]),
    " matched, ", rows(counts[["only_x"]]), " only in ", x, ", ", rows(counts[["only_y"]]), " only in ", y,
    "; left out for a repeated key: ", rows(counts[["duplicated_x"]]), " of ", x, ", ",
    rows(counts[["duplicated_y"]]), " of ", y)
}

# The command line's two files: each copied and read as text, joined, and
# written to the scratch folder as the input the rest of the run reads.
# The estimates and standard errors of coordinate 1 are columns of the
# first file, those of coordinate 2 of the second; their names in the
# joined table replace the options' values.
join_inputs <- function(opts, scratch) {
  read_text <- function(input, name) {
    dir <- file.path(scratch, name)
    dir.create(dir)
    source <- input_source(input, dir, opts$dec)
    table <- read_csv(source, colClasses = "character")
    for (j in names(table)) data.table::set(table, j = j, value = unescape_quotes(table[[j]]))
    list(table = table, label = source$label)
  }
  first <- read_text(opts$input, "first")
  second <- read_text(opts$second, "second")
  wanted <- list(list(first, c(opts$w1_col, if (opts$per_pair) opts$se1_col)),
    list(second, c(opts$w2_col, if (opts$per_pair) opts$se2_col)))
  for (side in wanted) {
    columns <- names(side[[1]]$table)
    for (col in c(opts$key, side[[2]])) {
      if (!col %in% columns) {
        fail(side[[1]]$label, " has no column ", col, " (columns: ", paste(columns, collapse = ", "), ")")
      }
    }
  }
  suffixes <- c("_1", "_2")
  joined <- join_tables(first$table, second$table, opts$key, suffixes)
  counts <- attr(joined, "counts")
  cli_note(join_report(counts, first$label, second$label, opts$key))
  if (!counts[["matched"]]) fail("no key of ", first$label, " is found in ", second$label)
  renamed <- function(col, which) if (col %in% names(joined)) col else paste0(col, suffixes[which])
  opts$w1_col <- renamed(opts$w1_col, 1L)
  opts$w2_col <- renamed(opts$w2_col, 2L)
  if (opts$per_pair) {
    opts$se1_col <- renamed(opts$se1_col, 1L)
    opts$se2_col <- renamed(opts$se2_col, 2L)
  }
  # Tab-separated, so that decimal commas (--dec ,) stay unquoted.
  path <- file.path(scratch, "joined.tsv")
  data.table::fwrite(joined, path, sep = "\t", showProgress = FALSE)
  unlink(file.path(scratch, c("first", "second")), recursive = TRUE)
  opts$joined <- list(path = path, label = paste(first$label, "joined with", second$label))
  opts
}
