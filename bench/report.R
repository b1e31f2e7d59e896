# Usage: Rscript bench/report.R RESULTS_DIR RESULTS.md DEVELOPING.md
# Assembles bench/results/core/RESULTS.md from the pieces `make bench` leaves in
# RESULTS_DIR (C++ timings and instruction counts, the R-level fragments)
# and copies a summary into the developer document between its bench
# markers, which must be there.
args <- commandArgs(trailingOnly = TRUE)
dir <- args[[1]]
results_file <- args[[2]]
doc_file <- args[[3]]

script_dir <- dirname(sub("^--file=", "", grep("^--file=", commandArgs(), value = TRUE)))
source(file.path(script_dir, "cpp_table.R"))

cpu <- sub("^[^:]*:\\s*", "", grep("^model name", readLines("/proc/cpuinfo"), value = TRUE)[1])
machine <- sprintf(
  "%s, %d CPUs, %s; R %s; %s",
  cpu, parallel::detectCores(), Sys.info()[["sysname"]],
  paste(R.version$major, R.version$minor, sep = "."),
  utils::sessionInfo()$running
)
load <- tryCatch(
  paste(strsplit(readLines("/proc/loadavg"), " ")[[1]][1:3], collapse = " "),
  error = function(e) "unknown"
)

fragment <- function(name) {
  path <- file.path(dir, name)
  if (file.exists(path)) c(readLines(path), "") else character()
}

header <- c(
  sprintf("Machine: %s.  ", machine),
  sprintf("Date: %s UTC; load average at the end: %s.  ",
    format(Sys.time(), "%Y-%m-%d %H:%M", tz = "UTC"), load),
  "The machine is shared, so absolute times drift with its load; the ratios",
  "are of medians taken side by side, and the instruction counts do not drift.",
  "Produced by `make bench`.",
  ""
)
have_cpp <- file.exists(file.path(dir, "cpp-times.csv")) && file.exists(file.path(dir, "icount.csv"))
cpp <- function(only_n = NULL) {
  if (!have_cpp) return(character())
  c(cpp_tables(file.path(dir, "cpp-times.csv"), file.path(dir, "icount.csv"), only_n), "")
}
body <- c(header, cpp(), fragment("r-routines.md"), fragment("fit.md"))
# The developer document shows the C++ table at n = 10^6 and the fit;
# RESULTS.md has all.
summary <- c(header, "All sizes and the R-level timings of the routines are in",
  "[bench/results/core/RESULTS.md](bench/results/core/RESULTS.md).", "", cpp(1e6), fragment("fit.md"))

writeLines(c("# Benchmark results", "", body), results_file)

doc <- readLines(doc_file)
begin <- grep("<!-- bench:begin -->", doc, fixed = TRUE)
end <- grep("<!-- bench:end -->", doc, fixed = TRUE)
if (length(begin) != 1 || length(end) != 1 || begin > end) {
  stop(doc_file, " needs one <!-- bench:begin --> and one <!-- bench:end --> line")
}
shifted <- sub("^### ", "#### ", summary)
writeLines(c(doc[seq_len(begin)], shifted, doc[end:length(doc)]), doc_file)
cat("wrote", results_file, "and the Benchmarks section of", doc_file, "\n")
