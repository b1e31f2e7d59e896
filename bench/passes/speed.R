# The default (mixture) fit + posterior table against the normal prior's,
# two installed versions of the package side by side: each round runs
# every case once in a fresh R process per version, versions and cases
# interleaved, so the machine's load falls on all alike. One sigma for all
# pairs, three-part effects (bench/mixture/speed-data.R's draw()).
#   Rscript bench/passes/speed.R OLD_LIB NEW_LIB N [ROUNDS]
# Prints the medians (seconds) per case and version, the mixture / normal
# ratio of each version and the new / old ratio of each case.
args <- commandArgs(trailingOnly = TRUE)
here <- dirname(sub("^--file=", "", grep("^--file=", commandArgs(), value = TRUE)))

if (length(args) && args[1] == "--case") {
  .libPaths(c(args[2], .libPaths()))
  suppressPackageStartupMessages(library(dorvane))
  invisible(loadNamespace("mixsqp"))
  source(file.path(here, "..", "mixture", "speed-data.R"))
  d <- draw(as.numeric(args[4]), 20261221)
  t0 <- proc.time()[["elapsed"]]
  fit <- dorvane_fit(d$w1, d$w2, sigma = c(1, 0.3, 1), prior = args[3])
  t1 <- proc.time()[["elapsed"]]
  table <- predict(fit)
  t2 <- proc.time()[["elapsed"]]
  k <- pass <- NA
  if (args[3] == "mixture") {
    # One pass over all the pairs, the total log-likelihood of the fit.
    k <- nrow(fit$components)
    md <- dorvane:::mixture_from_z(d$w1, d$w2, 1, 1, 0.3)
    pass <- stats::median(replicate(3, system.time(dorvane:::mixture_total_loglik(md, fit$components,
      fit$components$weight, fit$control$chunk_size))[["elapsed"]]))
  }
  cat(sprintf("RESULT %.3f %.3f %s %s\n", t1 - t0, t2 - t1, k, pass))
  quit(save = "no")
}

script <- sub("^--file=", "", grep("^--file=", commandArgs(), value = TRUE))
libs <- c(old = normalizePath(args[1]), new = normalizePath(args[2]))
n <- args[3]
rounds <- if (length(args) >= 4) as.integer(args[4]) else 3L
cases <- c("mixture", "normal")
rows <- list()
for (round in seq_len(rounds)) for (case in cases) for (version in names(libs)) {
  out <- system2(file.path(R.home("bin"), "Rscript"), c(script, "--case", libs[[version]], case, n),
    stdout = TRUE, stderr = FALSE)
  res <- strsplit(sub("^RESULT ", "", grep("^RESULT", out, value = TRUE)), " ")[[1]]
  rows[[length(rows) + 1L]] <- data.frame(round = round, case = case, version = version,
    fit = as.numeric(res[1]), table = as.numeric(res[2]), components = res[3], pass = suppressWarnings(as.numeric(res[4])))
}
x <- do.call(rbind, rows)
x$total <- x$fit + x$table
med <- function(col) tapply(x[[col]], list(x$case, x$version), stats::median)
cat(sprintf("n = %s; %d rounds; medians in seconds (fit, table, fit + table); load: %s\n", n, rounds,
  trimws(system("uptime", intern = TRUE))))
for (col in c("fit", "table", "total")) {
  m <- med(col)
  cat(sprintf("%-6s mixture old %6.2f new %6.2f (new/old %.2f) | normal old %6.2f new %6.2f (new/old %.2f) | mixture/normal old %.2f new %.2f\n",
    col, m["mixture", "old"], m["mixture", "new"], m["mixture", "new"] / m["mixture", "old"],
    m["normal", "old"], m["normal", "new"], m["normal", "new"] / m["normal", "old"],
    m["mixture", "old"] / m["normal", "old"], m["mixture", "new"] / m["normal", "new"]))
}
cat(sprintf("kept components: %s\n", paste(unique(x$components[x$case == "mixture"]), collapse = ", ")))
p <- med("pass")
cat(sprintf("one pass over all pairs (total log-likelihood, kept components): old %.3f new %.3f (new/old %.2f)\n",
  p["mixture", "old"], p["mixture", "new"], p["mixture", "new"] / p["mixture", "old"]))
