# Shared by the R benchmark scripts that time and measure calls in their
# own process: wall time after a collection, the rise of the peak RSS,
# and a markdown table of per-run times.

elapsed <- function(expr, env = parent.frame()) {
  expr <- substitute(expr)
  invisible(gc())
  system.time(eval(expr, env))[["elapsed"]]
}

status_kb <- function(field) {
  line <- grep(paste0("^", field, ":"), readLines("/proc/self/status"), value = TRUE)
  as.numeric(strsplit(trimws(sub(".*:", "", line)), " +")[[1]][1])
}

# The value of `expr` and the rise of the peak RSS (VmHWM, reset first)
# over the RSS before it, in MB.
peak_rise_mb <- function(expr, env = parent.frame()) {
  expr <- substitute(expr)
  invisible(gc())
  writeLines("5", "/proc/self/clear_refs")
  rss0 <- status_kb("VmRSS")
  value <- eval(expr, env)
  list(value = value, mb = (status_kb("VmHWM") - rss0) / 1024)
}

# The rows of a markdown table of a matrix of numbers, formatted by `fmt`.
times_table <- function(times, fmt) {
  c(paste0("| ", paste(colnames(times), collapse = " | "), " |"),
    paste0("|", paste(rep("---", ncol(times)), collapse = "|"), "|"),
    apply(times, 1, function(r) paste0("| ", paste(fmt(r), collapse = " | "), " |")))
}
