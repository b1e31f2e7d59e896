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
  "PREFIX defaults to INPUT's name without .csv, in the current directory. Columns other",
  "than those the fit uses are carried as their text; those are written back as numbers",
  "(to 15 significant digits)."
)

cli_epilogue <- paste(
  "Errors are one line on stderr with exit status 1 (2 for usage) and leave no output",
  "files behind. Write a negative covariance as --sigma=1,-0.3,1.5."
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
    opt("--id-col", "column of the pairs' ids, put first in the discovery list", metavar = "NAME"),
    opt(c("-o", "--output"), "output prefix, instead of the positional OUTPUT_PREFIX", metavar = "PREFIX"),
    opt("--fdr", "also write the discoveries at this false discovery rate", metavar = "RATE"),
    opt("--by", "what a discovery claims: signal, sign1 or sign2 [default: signal]", "signal", "KIND"),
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

# A usage error: status 2.
usage_error <- function(...) {
  stop(structure(class = c("cli_usage", "error", "condition"),
    list(message = paste0(...), call = NULL)))
}

fail <- function(...) stop(paste0(...), call. = FALSE)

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
    }
  )
  invisible(status)
}

cli_error <- function(...) {
  cat("dorvane-fit: ", gsub("\\s*\n\\s*", " ", paste0(...)), "\n", sep = "", file = stderr())
}

# Runs the command line; returns the seconds each stage took.
cli_run <- function(args) {
  opts <- cli_parse(args)
  if (isTRUE(opts$help)) {
    optparse::print_help(cli_parser())
    return(invisible(NULL))
  }
  timings <- numeric(0)
  time <- function(stage, expr) {
    start <- proc.time()[["elapsed"]]
    value <- force(expr)
    timings[[stage]] <<- proc.time()[["elapsed"]] - start
    value
  }
  outputs <- output_paths(opts)
  if (!is.null(opts$threads)) {
    old_threads <- data.table::setDTthreads(opts$threads)
    on.exit(data.table::setDTthreads(old_threads), add = TRUE)
  }

  input <- time("read", read_input(opts))
  # The fit's warnings (no evidence of signal, a parameter at its bound)
  # are shown as they come, one line each.
  fit <- time("fit", withCallingHandlers(
    fit_pairs(opts, input$values),
    warning = function(w) {
      cli_error("warning: ", conditionMessage(w))
      invokeRestart("muffleWarning")
    }
  ))
  time("summary", print(summary(fit)))
  post <- time("posterior", predict(fit))
  found <- if (!is.null(opts$fdr)) discovery_rows(post, opts$fdr, opts$by)
  columns <- time("read text", input_columns(opts, input))
  report_discoveries(opts, columns, found)

  # Written beside the targets under temporary names, then renamed: a
  # failure on the way leaves nothing half-written.
  tmp <- vapply(outputs, function(path) {
    tempfile("dorvane-", tmpdir = dirname(path), fileext = ".part")
  }, "")
  on.exit(unlink(tmp), add = TRUE)
  table <- c(columns, post)
  time("write", {
    data.table::fwrite(table, tmp[["posterior"]])
    if (!is.null(found)) {
      first <- if (!is.null(opts$id_col)) opts$id_col
      in_order <- c(first, setdiff(names(table), first))
      data.table::fwrite(lapply(table[in_order], `[`, found), tmp[["discoveries"]])
    }
  })
  if ("plot" %in% names(outputs)) {
    time("plot", draw_plot(fit, post, opts, tmp[["plot"]]))
  }
  publish(tmp, outputs)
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
    sub("\\.csv$", "", basename(opts$input), ignore.case = TRUE)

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
  if (!opts$by %in% names(discovery_columns)) {
    fail("--by must be one of ", paste(names(discovery_columns), collapse = ", "), ", not '", opts$by, "'")
  }
  if (!is.null(opts$nullweight)) opts$nullweight <- number_list(opts$nullweight, "--nullweight", 1L)
  opts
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
  paths <- c(posterior = paste0(prefix, "-posterior.csv"))
  if (!is.null(opts$fdr)) paths[["discoveries"]] <- paste0(prefix, "-discoveries.csv")
  if (!opts$no_plot) paths[["plot"]] <- paste0(prefix, "-plot.png")
  paths
}

# The columns the fit uses, as numbers. The other columns are read (as
# text) only after the fit and the posterior: a million distinct strings
# held in memory would make every garbage collection on the way mark
# them all.
read_input <- function(opts) {
  path <- opts$input
  if (!file.exists(path) || dir.exists(path)) fail("cannot read '", path, "': no such file")
  if (file.size(path) == 0) fail("cannot read '", path, "': the file is empty")
  header <- read_csv(path, nrows = 1L) # nrows = 0 would scan the whole file
  numeric_cols <- c(opts$w1_col, opts$w2_col, if (opts$per_pair) c(opts$se1_col, opts$se2_col))
  for (col in c(numeric_cols, opts$id_col)) {
    if (!col %in% names(header)) {
      fail("'", path, "' has no column ", col, " (columns: ", paste(names(header), collapse = ", "), ")")
    }
  }
  clash <- intersect(names(header), cli_posterior_columns(opts$per_pair))
  if (length(clash)) fail("'", path, "' has a column ", clash[1], ", which the posterior table would repeat")
  if (anyDuplicated(names(header))) {
    fail("'", path, "' has two columns named ", names(header)[anyDuplicated(names(header))])
  }
  # One column may serve twice (the same standard errors for both).
  used <- unique(numeric_cols)
  table <- read_csv(path, select = used, colClasses = list(numeric = used))
  if (!nrow(table)) fail("'", path, "' has no rows")
  values <- lapply(stats::setNames(numeric_cols, numeric_cols), function(col) {
    numeric_column(table[[col]], col, path)
  })
  list(header = names(header), numeric = as.list(table), values = values)
}

# Every input column in its order: those the fit used as read, the others
# as their text, unchanged.
input_columns <- function(opts, input) {
  text_cols <- setdiff(input$header, names(input$numeric))
  text <- if (length(text_cols)) {
    lapply(as.list(read_csv(opts$input, select = text_cols, colClasses = list(character = text_cols))),
      unescape_quotes)
  }
  c(input$numeric, text)[input$header]
}

# fread keeps the doubled quotes of a quoted field ("x""y" gives x""y),
# and fwrite would double them again; the value is x"y.
unescape_quotes <- function(x) {
  hits <- grep("\"\"", x, fixed = TRUE)
  if (length(hits)) x[hits] <- gsub("\"\"", "\"", x[hits], fixed = TRUE)
  x
}

# fread with its warnings as errors, except the one that says a column
# asked for as numeric holds text; numeric_column() names the culprit.
read_csv <- function(path, ...) {
  tryCatch(
    withCallingHandlers(
      data.table::fread(path, na.strings = "", showProgress = FALSE, ...),
      warning = function(w) {
        message <- conditionMessage(w)
        if (grepl("^Attempt to override column", message)) {
          invokeRestart("muffleWarning")
        }
        fail("cannot read '", path, "' as CSV: ", message)
      }
    ),
    error = function(e) {
      message <- conditionMessage(e)
      if (startsWith(message, "cannot read")) stop(e)
      fail("cannot read '", path, "' as CSV: ", message)
    }
  )
}

numeric_column <- function(x, col, path) {
  if (!is.numeric(x)) {
    number <- suppressWarnings(as.numeric(x))
    bad <- which(is.na(number) & !is.na(x) & x != "NA")
    if (length(bad)) {
      fail("column ", col, " of '", path, "' is not numeric (row ", bad[1], ": '", x[bad[1]], "')")
    }
    x <- number
  }
  bad <- which(!is.finite(x))
  if (length(bad)) fail("column ", col, " of '", path, "' has a missing or infinite value in row ", bad[1])
  as.double(x)
}

# The posterior table's columns, which an input column must not repeat.
cli_posterior_columns <- function(per_pair) {
  c(posterior_columns, names(error_rate_columns), if (per_pair) names(effect_columns))
}

# The fit, called with the data as variables rather than values, so that
# the call it keeps (and anything that deparses it) stays small.
fit_pairs <- function(opts, values) {
  v <- unname(values)
  w1 <- v[[1]]
  w2 <- v[[2]]
  args <- list(quote(w1), quote(w2), cores = opts$cores)
  if (opts$per_pair) {
    se1 <- v[[3]]
    se2 <- v[[4]]
    args <- c(args, list(se1 = quote(se1), se2 = quote(se2)))
    args[["cor"]] <- opts[["cor"]]
  } else {
    args$sigma <- opts$sigma
  }
  if (!is.null(opts$nullweight)) args$nullweight <- opts$nullweight
  args$prior <- opts$prior
  eval(as.call(c(quote(dorvane_fit), args)))
}

report_discoveries <- function(opts, columns, found) {
  if (is.null(found)) return(invisible())
  what <- if (opts$by == "signal") "signal" else paste("the sign of coordinate", sub("sign", "", opts$by))
  cat(sprintf("\n%d discoveries of %s at FDR %g", length(found), what, opts$fdr))
  if (length(found) && !is.null(opts$id_col)) {
    top <- columns[[opts$id_col]][utils::head(found, 10L)]
    cat(": ", paste(top, collapse = ", "), if (length(found) > 10L) ", ...", sep = "")
  }
  cat("\n")
}

draw_plot <- function(fit, post, opts, path) {
  type <- if (capabilities("cairo")) "cairo" else if (capabilities("png")) getOption("bitmapType")
  if (is.null(type)) {
    cat("dorvane-fit: no PNG device on this system; plot not written\n", file = stderr())
    unlink(path)
    return(invisible(FALSE))
  }
  grDevices::png(path, width = 1600, height = 1400, res = 200, type = type)
  tryCatch(plot(fit, posterior = post, fdr = opts$fdr, by = opts$by), finally = grDevices::dev.off())
  invisible(TRUE)
}

# Renames the finished files to their targets; if any rename fails, the
# targets already renamed are removed again.
publish <- function(tmp, outputs) {
  done <- character(0)
  for (kind in names(outputs)) {
    if (!file.exists(tmp[[kind]])) next # no PNG device
    reason <- NULL
    renamed <- withCallingHandlers(file.rename(tmp[[kind]], outputs[[kind]]), warning = function(w) {
      reason <<- sub(".*reason '(.*)'$", "\\1", conditionMessage(w))
      invokeRestart("muffleWarning")
    })
    if (!renamed) {
      unlink(done)
      fail("cannot write '", outputs[[kind]], "'", if (!is.null(reason)) paste0(": ", reason))
    }
    done <- c(done, outputs[[kind]])
  }
  labels <- c(posterior = "posterior table", discoveries = "discoveries", plot = "plot")
  for (kind in names(outputs)) {
    if (outputs[[kind]] %in% done) cat(sprintf("%s: %s\n", labels[[kind]], outputs[[kind]]))
  }
}
