# The command line, inst/scripts/dorvane-fit: its logic lives here so that
# it is tested and checked with the package; the script only calls
# cli_main().

cli_usage <- "%prog [options] INPUT.csv [S11 S12 S22] [OUTPUT_PREFIX]"

cli_description <- paste(
  "Fits the dorvane prior to the pairs in a CSV file and writes the posterior table",
  "(every input column, then the posterior columns) to PREFIX-posterior.csv and a plot to",
  "PREFIX-plot.png; with --fdr also the discoveries at that rate, strongest first, to",
  "PREFIX-discoveries.csv. The noise covariance is S11 S12 S22 (S11 the variance of w1)",
  "or --sigma; or give per-pair standard errors with --se1-col, --se2-col and --cor.",
  "INPUT may be compressed (gzip, bzip2 or xz, e.g. pairs.csv.gz), '-' for standard input",
  "or a pipe; its separator is a tab for .tsv and .tab files and detected otherwise (comma,",
  "tab, semicolon, ...); --dec , reads decimal commas. PREFIX defaults to INPUT's name",
  "without .csv, .tsv, .tab, .txt and .gz, .bz2, .xz, in the current directory; for standard",
  "input or a pipe it is 'dorvane'. A PREFIX ending in .gz writes gzip-compressed tables.",
  "A missing value (an empty field, NA, NaN, nan or -nan) in a column the fit uses leaves its",
  "row out of the fit and of the tables, counted on stderr (--na-action); an infinite value or a",
  "standard error that is not positive is an error. Columns other than those the fit uses",
  "are carried as their text; those are written back as numbers (to 15 significant digits)."
)

cli_epilogue <- paste(
  "Errors are one line on stderr with exit status 1 (2 for usage) and leave no output",
  "files behind; a plot that cannot be drawn is a warning. The input is read from a private",
  "copy in TMPDIR. A run removes the files an earlier run wrote under its PREFIX that it does",
  "not write, and PREFIX.lock keeps a second run on the same PREFIX out while it runs.",
  "When stderr is a terminal a progress bar shows the stages; otherwise stderr has only the",
  "errors, warnings and notes. Write a negative covariance as --sigma=1,-0.3,1.5."
)

# Every value is taken as text and converted here, so that a bad one is an
# error that names its option (optparse would truncate 2.5 to 2).
cli_options <- function() {
  opt <- function(flag, help, default = NULL, metavar = NULL) {
    optparse::make_option(flag, type = "character", default = default, help = help, metavar = metavar)
  }
  list(
    opt("--sigma", "noise covariance S11,S12,S22, instead of the three positional numbers", metavar = "S11,S12,S22"),
    opt("--w1-col", "column of the first coordinate [default: w1, or b1 with --se1-col]", metavar = "NAME"),
    opt("--w2-col", "column of the second coordinate [default: w2, or b2 with --se2-col]", metavar = "NAME"),
    opt("--se1-col", "column of the standard errors of the first estimates", metavar = "NAME"),
    opt("--se2-col", "column of the standard errors of the second estimates", metavar = "NAME"),
    opt("--cor", "noise correlation of the two estimates, with --se1-col/--se2-col [default: estimated]",
      metavar = "R"),
    opt("--prior", "prior family of the signal: mixture or normal [default: mixture]", "mixture", "FAMILY"),
    opt("--null", paste("the null the fit believes: theoretical (the standard errors and --cor as given), checked",
      "(as given unless the data show them clearly wrong) or empirical [default: theoretical]"),
      "theoretical", "KIND"),
    opt("--id-col", "column of the pairs' ids, put first in the discovery list", metavar = "NAME"),
    opt("--second", paste("a second file to join to INPUT on the --key columns: coordinate 1 is INPUT's",
      "(--w1-col, --se1-col), coordinate 2 the second file's (--w2-col, --se2-col); columns found in both",
      "are named with _1 and _2"), metavar = "FILE"),
    opt("--key", "key columns of the join with --second, found in both files", metavar = "COL1,COL2,..."),
    opt(c("-o", "--output"), "output prefix, instead of the positional OUTPUT_PREFIX", metavar = "PREFIX"),
    opt("--fdr", "also write the discoveries at this false discovery rate", metavar = "RATE"),
    opt("--by", "what a discovery claims: signal, sign1, sign2, only1, only2 or differ [default: signal]", "signal", "KIND"),
    opt("--dec", "the decimal separator of the input: . or , (the tables are written with .) [default: .]",
      ".", "CHAR"),
    opt("--na-action", paste("rows with a missing value in a column the fit uses: omit (left out of the fit and",
      "the tables), exclude (left out of the fit, kept in the posterior table with empty posterior columns)",
      "or fail (an error) [default: omit]"), "omit", "ACTION"),
    opt("--nullweight", "weight of the fit's penalty on p (1 for plain maximum likelihood) [default: the fit's]",
      metavar = "LAMBDA"),
    opt("--cores", "processes for the fit [default: 1]", "1", "N"),
    opt("--threads", paste("threads for reading and writing the CSV files [default: data.table's,",
      "half the logical CPUs unless R_DATATABLE_NUM_THREADS or OMP_THREAD_LIMIT says otherwise]"),
      metavar = "N"),
    optparse::make_option("--no-plot", action = "store_true", default = FALSE, dest = "no_plot",
      help = "do not draw the plot")
  )
}

cli_parser <- function() {
  optparse::OptionParser(usage = cli_usage, option_list = cli_options(), prog = "dorvane-fit",
    description = cli_description, epilogue = cli_epilogue)
}

# data.table and optparse are called through `::`, so that they are loaded
# by the command line only, not by library(dorvane).
cli_main <- function(args = commandArgs(trailingOnly = TRUE)) {
  status <- tryCatch(
    {
      cli_run(args)
      0L
    },
    cli_usage = function(e) {
      cli_error(conditionMessage(e), " (see --help)")
      2L
    },
    error = function(e) {
      cli_error("error: ", conditionMessage(e))
      1L
    },
    # Ctrl-C: the scratch files are gone by now (on.exit), as after an error.
    interrupt = function(e) {
      cli_error("interrupted; no output written")
      130L
    }
  )
  invisible(status)
}

# Runs the command line; returns the seconds each stage took.
cli_run <- function(args) {
  opts <- cli_parse(args)
  if (isTRUE(opts$help)) {
    optparse::print_help(cli_parser())
    return(invisible(NULL))
  }
  outputs <- output_paths(opts)
  if (!is.null(opts$threads)) {
    old_threads <- data.table::setDTthreads(opts$threads)
    on.exit(data.table::setDTthreads(old_threads), add = TRUE)
  }
  # The scratch folder holds the private copy of the input and the plot
  # being drawn; the lock names it, so that a run after this one was
  # killed removes it.
  scratch <- tempfile("dorvane-scratch-")
  if (!dir.create(scratch, showWarnings = FALSE)) fail("cannot create a scratch folder in '", tempdir(), "'")
  on.exit(unlink(scratch, recursive = TRUE), add = TRUE)
  base <- output_base(opts$output)
  lock <- take_lock(base, scratch)
  on.exit(release_lock(lock), add = TRUE)
  clear_leftovers(base)
  # A bar on a terminal only: redirected, stderr keeps to errors and notes.
  terminal <- isatty(stderr())
  progressr::with_progress(
    cli_stages(opts, outputs, scratch, base),
    handlers = progressr::handler_txtprogressbar(file = stderr(), style = 3L, enable = terminal),
    enable = terminal, delay_stdout = terminal
  )
}

cli_stages <- function(opts, outputs, scratch, base) {
  stages <- c(if (!is.null(opts$second)) "join", "read", "fit", "summary", "read text", "posterior", "write",
    if ("plot" %in% names(outputs)) "plot")
  progress <- progressr::progressor(along = stages)
  timings <- numeric(0)
  time <- function(stage, expr) {
    start <- proc.time()[["elapsed"]]
    value <- force(expr)
    timings[[stage]] <<- proc.time()[["elapsed"]] - start
    progress(stage)
    value
  }

  if (!is.null(opts$second)) opts <- time("join", join_inputs(opts, scratch))
  input <- time("read", read_input(opts, scratch))
  # The fit's warnings (no evidence of signal, a parameter at its bound)
  # are shown as they come, one line each. Its workers keep the data for
  # the posterior table, which they compute too.
  cluster <- NULL
  on.exit(if (!is.null(cluster)) parallel::stopCluster(cluster), add = TRUE)
  fit <- time("fit", withCallingHandlers({
    cluster <- cli_cluster(opts$cores)
    fit_pairs(opts, input, cluster)
  },
    warning = function(w) {
      cli_note("warning: ", one_line(conditionMessage(w)))
      invokeRestart("muffleWarning")
    }
  ))
  time("summary", print(summary(fit)))
  # The text columns are read while the workers compute the posterior
  # table: "posterior" is what is left of it beyond that.
  columns <- NULL
  read_text <- function() columns <<- time("read text", input_columns(opts, input))
  post <- time("posterior", full_posterior(fit, new_or_fitted(fit, NULL, NULL, "fit"), on_workers = TRUE,
    meanwhile = read_text))
  timings[["posterior"]] <- timings[["posterior"]] - timings[["read text"]]
  if (!is.null(cluster)) {
    parallel::stopCluster(cluster)
    cluster <- NULL
  }
  if (!is.null(opts$fdr)) post <- with_list_rate(post, opts$by)
  found <- if (!is.null(opts$fdr)) discovery_rows(post, opts$fdr, opts$by)

  # Written beside the targets under scratch names, then renamed: a
  # failure on the way leaves nothing half-written.
  tmp <- vapply(outputs, part_path, "")
  on.exit(unlink(tmp), add = TRUE)
  # The plot is drawn by a child process, in the scratch folder, while
  # this one writes the tables; on the way out it is stopped first.
  plot_job <- NULL
  on.exit(stop_plot(plot_job), add = TRUE, after = FALSE)
  if ("plot" %in% names(outputs)) plot_job <- start_plot(fit, post, opts, file.path(scratch, "plot.png"))
  report_discoveries(opts, columns, found)
  table <- c(columns, post)
  compress <- grepl("\\.gz$", outputs[["posterior"]])
  time("write", {
    write_table(table, tmp[["posterior"]], compress)
    if (!is.null(found)) {
      first <- if (!is.null(opts$id_col)) opts$id_col
      in_order <- c(first, setdiff(names(table), first))
      write_table(lapply(table[in_order], `[`, found), tmp[["discoveries"]], compress)
    }
  })
  # A plot that cannot be drawn is a warning: the tables are written.
  if (!is.null(plot_job)) {
    drawn <- time("plot", finish_plot(plot_job, tmp[["plot"]]))
    plot_job <- NULL
    if (!drawn) tmp <- tmp[names(tmp) != "plot"]
  }
  publish(tmp[names(tmp) %in% names(outputs)], outputs, base, keep = input_path(opts))
  invisible(timings)
}

# Options and positional arguments, checked and converted.
cli_parse <- function(args) {
  # optparse takes any word that starts with "-" for an option; a negative
  # number (a covariance, a correlation) is shielded from it and restored.
  shield <- "\001"
  negative <- grepl("^-[0-9.]", args)
  args[negative] <- paste0(shield, args[negative])
  parsed <- tryCatch(
    optparse::parse_args(cli_parser(), args, positional_arguments = TRUE, print_help_and_exit = FALSE),
    error = function(e) usage_error(sub("^.*: *", "", conditionMessage(e)))
  )
  unshield <- function(x) if (is.character(x)) sub(paste0("^", shield), "", x) else x
  opts <- lapply(parsed$options, unshield)
  names(opts) <- gsub("-", "_", names(opts))
  if (isTRUE(opts$help)) return(opts)
  pos <- unshield(parsed$args)
  if (!length(pos) %in% c(1L, 2L, 4L, 5L)) {
    usage_error("usage: dorvane-fit [options] INPUT.csv [S11 S12 S22] [OUTPUT_PREFIX]")
  }
  opts$input <- pos[1]
  if (length(pos) >= 4L) {
    if (!is.null(opts$sigma)) usage_error("give sigma either as S11 S12 S22 or as --sigma, not both")
    opts$sigma <- number_list(pos[2:4], "S11 S12 S22", 3L)
  } else if (!is.null(opts$sigma)) {
    opts$sigma <- number_list(strsplit(opts$sigma, ",", fixed = TRUE)[[1]], "--sigma", 3L)
  }
  prefix <- if (length(pos) %in% c(2L, 5L)) pos[length(pos)]
  if (!is.null(prefix) && !is.null(opts$output)) usage_error("give the output prefix once")
  opts$output <- if (!is.null(opts$output)) opts$output else if (!is.null(prefix)) prefix else
    default_prefix(opts$input)

  per_pair <- !is.null(opts$se1_col) || !is.null(opts$se2_col)
  if (per_pair) {
    if (is.null(opts$se1_col) || is.null(opts$se2_col)) usage_error("give both --se1-col and --se2-col")
    if (!is.null(opts$sigma)) usage_error("give either sigma or --se1-col/--se2-col, not both")
    if (!is.null(opts[["cor"]])) opts[["cor"]] <- number_list(opts[["cor"]], "--cor", 1L)
  } else {
    if (is.null(opts$sigma)) usage_error("give sigma (S11 S12 S22 or --sigma) or --se1-col and --se2-col")
    if (!is.null(opts[["cor"]])) usage_error("--cor goes with --se1-col and --se2-col")
  }
  opts$per_pair <- per_pair
  if (!is.null(opts$second)) {
    if (is.null(opts$key)) usage_error("give the key columns of the join with --key")
    opts$key <- trimws(strsplit(opts$key, ",", fixed = TRUE)[[1]])
    if (!length(opts$key) || any(!nzchar(opts$key))) fail("--key must name columns, separated by commas")
  } else if (!is.null(opts$key)) {
    usage_error("--key goes with --second")
  }
  opts$w1_col <- if (is.null(opts$w1_col)) (if (per_pair) "b1" else "w1") else opts$w1_col
  opts$w2_col <- if (is.null(opts$w2_col)) (if (per_pair) "b2" else "w2") else opts$w2_col
  opts$cores <- cli_scalar(opts$cores, "--cores", "whole")
  if (!is.null(opts$threads)) opts$threads <- cli_scalar(opts$threads, "--threads", "whole")
  if (!is.null(opts$fdr)) {
    opts$fdr <- cli_scalar(opts$fdr, "--fdr", "rate")
  }
  if (!exists(opts$prior, envir = prior_registry, inherits = FALSE)) {
    fail("--prior must be one of ", paste(sort(ls(prior_registry)), collapse = ", "), ", not '", opts$prior, "'")
  }
  if (!opts$null %in% null_kinds) {
    fail("--null must be one of ", paste(null_kinds, collapse = ", "), ", not '", opts$null, "'")
  }
  if (!opts$by %in% names(discovery_columns)) {
    fail("--by must be one of ", paste(names(discovery_columns), collapse = ", "), ", not '", opts$by, "'")
  }
  if (!opts$dec %in% c(".", ",")) fail("--dec must be . or , not '", opts$dec, "'")
  if (!opts$na_action %in% na_actions) {
    fail("--na-action must be one of ", paste(na_actions, collapse = ", "), ", not '", opts$na_action, "'")
  }
  if (!is.null(opts$nullweight)) opts$nullweight <- number_list(opts$nullweight, "--nullweight", 1L)
  opts
}

na_actions <- c("omit", "exclude", "fail")

# INPUT's name without its table and compression extensions; standard
# input and pipes (/dev/fd/63 for a process substitution) have no name
# worth keeping.
default_prefix <- function(input) {
  if (is_stream_name(input)) return("dorvane")
  name <- sub("\\.(gz|bz2|xz)$", "", basename(input), ignore.case = TRUE)
  sub("\\.(csv|tsv|tab|txt)$", "", name, ignore.case = TRUE)
}

number_list <- function(x, what, len) {
  x <- trimws(x)
  value <- suppressWarnings(as.numeric(x))
  if (length(x) != len || anyNA(value)) {
    fail(what, " must be ", if (len == 1L) "a number" else paste(len, "numbers"),
      ", not '", paste(x, collapse = if (what == "--sigma") "," else " "), "'")
  }
  value
}

# One number of a kind (see scalar_kinds), from an option's text.
cli_scalar <- function(x, what, kind) {
  check_scalar(number_list(x, what, 1L), what, kind, fail = function(name, ...) fail(name, " ", ...))
}

# The files to write, checked before any work: the folder must exist and
# be writable.
output_paths <- function(opts) {
  prefix <- opts$output
  dir <- dirname(prefix)
  if (!dir.exists(dir)) fail("output directory '", dir, "' does not exist")
  if (file.access(dir, 2L) != 0L) fail("output directory '", dir, "' is not writable")
  # A prefix ending in .gz asks for gzip-compressed tables.
  base <- output_base(prefix)
  table <- if (base != prefix) ".csv.gz" else ".csv"
  paths <- c(posterior = paste0(base, "-posterior", table))
  if (!is.null(opts$fdr)) paths[["discoveries"]] <- paste0(base, "-discoveries", table)
  if (!opts$no_plot) paths[["plot"]] <- paste0(base, "-plot.png")
  paths
}

# The input file, which a run never removes as an earlier run's output.
input_path <- function(opts) Filter(function(x) !is_stream_name(x), c(opts$input, opts$second))

# fwrite with fewer threads and smaller buffers when memory is short: its
# buffers are allocated per thread.
write_table <- function(x, path, compress, fwrite = data.table::fwrite) {
  write <- function(...) fwrite(x, path, compress = if (compress) "gzip" else "none", showProgress = FALSE, ...)
  tryCatch(write(), error = function(e) {
    if (!grepl("Unable to allocate", conditionMessage(e), fixed = TRUE)) stop(e)
    unlink(path)
    cli_note("memory is short for writing with ", data.table::getDTthreads(), " threads; writing '",
      sub("\\.part$", "", path), "' with one")
    write(nThread = 1L, buffMB = 1L)
  })
}

# The columns the fit uses, as numbers, and the rows it takes (`kept`,
# NULL for all). The other columns are read (as text) only after the fit
# and the posterior: a million distinct strings held in memory would make
# every garbage collection on the way mark them all.
read_input <- function(opts, scratch) {
  source <- if (!is.null(opts$joined)) {
    list(path = opts$joined$path, label = opts$joined$label, sep = "\t", dec = opts$dec)
  } else {
    input_source(opts$input, scratch, opts$dec)
  }
  label <- source$label
  header <- read_csv(source, nrows = 1L) # nrows = 0 would scan the whole file
  numeric_cols <- c(opts$w1_col, opts$w2_col, if (opts$per_pair) c(opts$se1_col, opts$se2_col))
  for (col in c(numeric_cols, opts$id_col)) {
    if (!col %in% names(header)) {
      fail(label, " has no column ", col, " (columns: ", paste(names(header), collapse = ", "), ")")
    }
  }
  clash <- intersect(names(header), cli_posterior_columns(opts$per_pair, if (!is.null(opts$fdr)) opts$by))
  if (length(clash)) fail(label, " has a column ", clash[1], ", which the posterior table would repeat")
  if (anyDuplicated(names(header))) {
    fail(label, " has two columns named ", names(header)[anyDuplicated(names(header))])
  }
  # One column may serve twice (the same standard errors for both).
  used <- unique(numeric_cols)
  table <- read_csv(source, select = used, colClasses = list(numeric = used))
  if (!nrow(table)) fail(label, " has no rows")
  values <- lapply(stats::setNames(numeric_cols, numeric_cols), function(col) {
    numeric_column(table[[col]], col, label, opts$dec)
  })
  if (opts$per_pair) {
    for (col in c(opts$se1_col, opts$se2_col)) {
      bad <- which(values[[col]] <= 0)
      if (length(bad)) {
        fail("column ", col, " of ", label, " holds standard errors, which must be positive; row ",
          bad[1], " has ", format(values[[col]][bad[1]]))
      }
    }
  }
  input <- list(source = source, header = names(header), numeric = as.list(table), values = values,
    rows = nrow(table), kept = NULL)
  missing_rows(input, opts)
}

# Rows with a missing value in a column the fit uses: an error with
# --na-action fail, naming the column; otherwise counted here, and left
# out by the fit's na.action.
missing_rows <- function(input, opts) {
  values <- input$values
  missing <- Reduce(`|`, lapply(values, is.na))
  if (!any(missing)) return(input)
  first <- which(missing)[1]
  if (opts$na_action == "fail") {
    col <- names(values)[vapply(values, function(x) is.na(x[first]), NA)][1]
    fail("column ", col, " of ", input$source$label, " has a missing value in row ", first,
      " (--na-action omit or exclude leaves such rows out of the fit)")
  }
  kept <- which(!missing)
  if (!length(kept)) fail(input$source$label, " has no rows without missing values")
  cols <- unique(names(values)[vapply(values, anyNA, NA)])
  count <- sum(missing)
  rows <- if (count == 1L) "1 row" else paste(count, "rows")
  cli_note(if (opts$na_action == "omit") "dropped " else "left ", rows, " with missing values in ",
    paste(cols, collapse = ", "),
    if (opts$na_action == "exclude") " out of the fit; their posterior columns are empty")
  input$kept <- kept
  input
}

# Every input column in its order: those the fit used as read, the others
# as their text, unchanged; with --na-action omit only the fit's rows.
input_columns <- function(opts, input) {
  text_cols <- setdiff(input$header, names(input$numeric))
  text <- if (length(text_cols)) {
    lapply(as.list(read_csv(input$source, select = text_cols, colClasses = list(character = text_cols))),
      unescape_quotes)
  }
  columns <- c(input$numeric, text)[input$header]
  if (!is.null(input$kept) && opts$na_action == "omit") columns <- lapply(columns, `[`, input$kept)
  columns
}

# A column the fit uses, as doubles: an empty field, NA or NaN (also as
# nan or -nan, as C's printf writes it, and NA beside NaN, as write.csv
# writes them) is missing (NA here); text and infinite values are errors.
numeric_column <- function(x, col, label, dec = ".") {
  if (!is.numeric(x)) {
    number <- suppressWarnings(as.numeric(if (dec == ",") chartr(",", ".", x) else x))
    bad <- which(is.na(number) & !is.nan(number) & !is.na(x) & trimws(x) != "NA")
    if (length(bad)) {
      value <- x[bad[1]]
      fail("column ", col, " of ", label, " is not numeric (row ", bad[1], ": '", value, "')",
        if (dec == "." && grepl("^\\s*[-+]?[0-9]*,[0-9]+([eE][-+]?[0-9]+)?\\s*$", value)) {
          "; the file seems to use decimal commas: give --dec ,"
        })
    }
    x <- number
    x[is.nan(x)] <- NA_real_
  }
  bad <- which(is.infinite(x))
  if (length(bad)) fail("column ", col, " of ", label, " has an infinite value in row ", bad[1])
  as.double(x)
}

# The posterior table's columns, which an input column must not repeat:
# with a discovery list (`by`), its list rate too.
cli_posterior_columns <- function(per_pair, by = NULL) {
  c(posterior_columns, names(error_rate_columns), if (per_pair) names(z_scale_columns),
    if (!is.null(by)) discovery_columns[[by]][["rate"]])
}

# Workers for --cores where processes can be forked: a cluster the fit
# keeps its data on, so that the posterior table is computed there too
# (workers of the fit's own would stop with the fit). NULL otherwise: the
# fit then starts its own.
cli_cluster <- function(cores) {
  if (cores <= 1L || .Platform$OS.type != "unix") return(NULL)
  cores <- check_workers(cores, NULL)
  if (cores > 1L) dorvane_cluster(cores, "fork")
}

# The fit, called with the data as a variable rather than values, so that
# the call it keeps (and anything that deparses it) stays small. The CSV's
# columns are named as `data`'s, so their names reach the fit (its
# coefficients, summary and plot) as in R. Its errors name the CSV columns
# and rows, not dorvane_fit()'s arguments.
fit_pairs <- function(opts, input, cluster = NULL) {
  columns <- input$values[unique(names(input$values))]
  pairs <- structure(columns, class = "data.frame", row.names = c(NA, -length(columns[[1]])))
  args <- list(w1 = opts$w1_col, w2 = opts$w2_col, data = quote(pairs))
  args <- c(args, if (is.null(cluster)) list(cores = opts$cores) else list(cluster = quote(cluster)))
  if (opts$per_pair) {
    args <- c(args, list(se1 = opts$se1_col, se2 = opts$se2_col))
    args[["cor"]] <- opts[["cor"]]
  } else {
    args$sigma <- opts$sigma
  }
  if (!is.null(opts$nullweight)) args$nullweight <- opts$nullweight
  args$prior <- opts$prior
  args$null <- opts$null
  args$na.action <- paste0("na.", opts$na_action)
  fit <- tryCatch(eval(as.call(c(quote(dorvane_fit), args))), error = function(e) {
    fail(cli_wording(e, opts, input$kept))
  })
  # The summary shows the call as the user gave it: --cores, not the
  # cluster made for it.
  if (!is.null(cluster)) {
    at <- which(names(fit$call) == "cluster")
    names(fit$call)[at] <- "cores"
    fit$call[[at]] <- opts$cores
  }
  fit
}

# An error of dorvane_fit() in the command line's words, from the fields
# of its condition (see stop_arg()): `w1` is the column given for it, `cor`
# the option --cor, also where the message mentions them; an observation
# is its row in the input, which the fit was given whole (its `pair`
# numbers count the rows it kept). Other errors keep their message.
cli_wording <- function(e, opts, kept) {
  if (!inherits(e, "dorvane_arg_error")) return(conditionMessage(e))
  names <- c(w1 = paste("column", opts$w1_col), w2 = paste("column", opts$w2_col),
    se1 = paste("column", opts$se1_col), se2 = paste("column", opts$se2_col),
    sigma = "sigma (S11 S12 S22)", cor = "--cor", nullweight = "--nullweight", cores = "--cores")
  # The fit names the columns of its `data` as data$col.
  cols <- unique(c(opts$w1_col, opts$w2_col, opts$se1_col, opts$se2_col))
  names <- c(names, stats::setNames(paste("column", cols), paste0("data$", cols)))
  detail <- e$detail
  if (inherits(e, "dorvane_row_error")) {
    row <- e$row %||% if (is.null(kept)) e$pair else kept[e$pair]
    detail <- paste0(e$context[1], "row ", row, e$context[2])
  }
  for (arg in names(names)) detail <- gsub(paste0("`", arg, "`"), names[[arg]], detail, fixed = TRUE)
  paste(if (e$arg %in% names(names)) names[[e$arg]] else paste0("`", e$arg, "`"), detail)
}

report_discoveries <- function(opts, columns, found) {
  if (is.null(found)) return(invisible())
  what <- switch(opts$by, signal = "signal", only1 = , only2 = paste("an effect in coordinate", sub("only", "", opts$by),
    "only"), differ = "a difference between the coordinates", paste("the sign of coordinate", sub("sign", "", opts$by)))
  cat(sprintf("\n%d discoveries of %s at FDR %g", length(found), what, opts$fdr))
  if (length(found) && !is.null(opts$id_col)) {
    top <- columns[[opts$id_col]][utils::head(found, 10L)]
    cat(": ", paste(top, collapse = ", "), if (length(found) > 10L) ", ...", sep = "")
  }
  cat("\n")
}

# The plot, drawn in a forked child where there is fork (a job to finish
# with finish_plot()), or here.
start_plot <- function(fit, post, opts, path) {
  if (.Platform$OS.type != "unix") {
    drawn <- tryCatch(draw_plot(fit, post, opts, path), error = identity)
    return(list(value = drawn, path = path))
  }
  list(job = parallel::mcparallel(draw_plot(fit, post, opts, path), silent = FALSE), path = path)
}

# TRUE when the plot was drawn and copied to `part`; otherwise a warning
# on stderr says why not, and FALSE.
finish_plot <- function(plot, part) {
  value <- if (is.null(plot$job)) plot$value else {
    collected <- parallel::mccollect(plot$job)
    if (is.null(collected)) simpleError("its process ended without a result") else collected[[1]]
  }
  if (inherits(value, "try-error")) value <- attr(value, "condition")
  problem <- if (inherits(value, "condition")) conditionMessage(value) else if (!isTRUE(value)) {
    "no PNG device on this system"
  } else if (!isTRUE(file.size(plot$path) > 0)) "the PNG came out empty"
  if (is.null(problem)) {
    copied <- isTRUE(suppressWarnings(file.copy(plot$path, part, overwrite = TRUE)))
    if (!copied || !isTRUE(file.size(part) == file.size(plot$path))) {
      problem <- "it cannot be copied beside the tables (is the disk full?)"
    }
  }
  if (!is.null(problem)) {
    unlink(part)
    cli_note("warning: the plot is not written: ", one_line(problem))
    return(FALSE)
  }
  TRUE
}

# A plot still being drawn when the run ends early is stopped, so that it
# writes nothing after the run.
stop_plot <- function(plot) {
  if (is.null(plot$job)) return(invisible())
  tools::pskill(plot$job$pid, tools::SIGKILL)
  suppressWarnings(parallel::mccollect(plot$job, wait = TRUE))
  invisible()
}

draw_plot <- function(fit, post, opts, path) {
  type <- if (capabilities("cairo")) "cairo" else if (capabilities("png")) getOption("bitmapType")
  if (is.null(type)) return(FALSE)
  grDevices::png(path, width = 1600, height = 1400, res = 200, type = type)
  tryCatch(plot(fit, posterior = post, fdr = opts$fdr, by = opts$by), finally = grDevices::dev.off())
  TRUE
}
