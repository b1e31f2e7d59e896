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

# Rewrites the section of `path` between "<!-- tag:begin -->" and
# "<!-- tag:end -->" (the first and last of `lines`), leaving the rest as it
# is (appended if it has none), and prints it.
write_marked_section <- function(path, tag, lines) {
  old <- if (file.exists(path)) readLines(path) else character(0)
  marks <- which(old %in% paste0("<!-- ", tag, c(":begin", ":end"), " -->"))
  if (length(marks) == 2L) {
    # In place, so the document keeps its order.
    writeLines(c(old[seq_len(marks[1] - 1L)], lines, old[-seq_len(marks[2])]), path)
  } else {
    while (length(old) && old[length(old)] == "") old <- old[-length(old)]
    writeLines(c(old, "", lines), path)
  }
  cat(lines, sep = "\n")
}

# A function timing "bare": the routines' own .C calls on pairs w1, w2 (odds
# and posterior mean, outputs allocated once, NAOK) under prior p, V
# (packed) and noise sigma, on one core.
bare_timer <- function(w1, w2, vprior, sigma, p) {
  n <- length(w1)
  n_int <- as.integer(n)
  prob_out <- double(n)
  odds_out <- double(n)
  mean1_out <- double(n)
  mean2_out <- double(n)
  ones <- rep(1, n)
  function() {
    elapsed(.C("Cdorvcalcodds", n = n_int, w1 = w1, w2 = w2, vprior = vprior, sigma = sigma,
      pprior = p, prob = prob_out, odds = odds_out, NAOK = TRUE, PACKAGE = "dorvane")) +
      elapsed(.C("Cpostmean", n = n_int, w1 = w1, w2 = w2, vprior = vprior, sigma = sigma,
        weight = ones, mean1 = mean1_out, mean2 = mean2_out, NAOK = TRUE, PACKAGE = "dorvane"))
  }
}
