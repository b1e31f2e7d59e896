# How the command line reports: an error is one line on stderr with exit
# status 1 (fail()), or 2 for a usage error; notes and warnings are
# messages. Below the rest of the command line, which all reports here.

# A usage error: status 2.
usage_error <- function(...) {
  stop(structure(class = c("cli_usage", "error", "condition"),
    list(message = paste0(...), call = NULL)))
}

fail <- function(...) stop(paste0(...), call. = FALSE)

cli_error <- function(...) {
  cat("dorvane-fit: ", one_line(paste0(...)), "\n", sep = "", file = stderr())
}

# A note on stderr, as a message: under the progress bar, progressr shows
# it above the bar instead of through it.
cli_note <- function(...) message("dorvane-fit: ", ...)

one_line <- function(x) gsub("\\s*\n\\s*", " ", x)
