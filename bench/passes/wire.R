# A first normal-prior fit on 2 and on 4 socket workers (the data sent to
# them included, the cluster's start not) against the fit on one core, at
# n pairs, two installed versions side by side: each round runs each
# version in a fresh R process, versions interleaved.
#   Rscript bench/passes/wire.R OLD_LIB NEW_LIB [N] [ROUNDS]
# Prints the medians (seconds) and each version's ratio to its own one-core
# fit.
args <- commandArgs(trailingOnly = TRUE)

if (length(args) && args[1] == "--run") {
  .libPaths(c(args[2], .libPaths()))
  suppressPackageStartupMessages(library(dorvane))
  n <- as.numeric(args[3])
  set.seed(1)
  th <- ifelse(stats::runif(n) < 0.1, 1, 0) * matrix(stats::rnorm(2 * n, sd = 2), n)
  w1 <- th[, 1] + stats::rnorm(n)
  w2 <- th[, 2] + stats::rnorm(n)
  one <- system.time(dorvane_fit(w1, w2, sigma = c(1, 0.3, 1), prior = "normal"))[["elapsed"]]
  on <- vapply(c(2, 4), function(k) {
    cl <- dorvane_cluster(k)
    on.exit(parallel::stopCluster(cl))
    system.time(dorvane_fit(w1, w2, sigma = c(1, 0.3, 1), prior = "normal", cluster = cl))[["elapsed"]]
  }, 1)
  cat(sprintf("RESULT %.3f %.3f %.3f\n", one, on[1], on[2]))
  quit(save = "no")
}

script <- sub("^--file=", "", grep("^--file=", commandArgs(), value = TRUE))
libs <- c(old = normalizePath(args[1]), new = normalizePath(args[2]))
n <- if (length(args) >= 3) args[3] else "1e7"
rounds <- if (length(args) >= 4) as.integer(args[4]) else 2L
rows <- list()
for (round in seq_len(rounds)) for (version in names(libs)) {
  out <- system2(file.path(R.home("bin"), "Rscript"), c(script, "--run", libs[[version]], n),
    stdout = TRUE, stderr = FALSE)
  res <- as.numeric(strsplit(sub("^RESULT ", "", grep("^RESULT", out, value = TRUE)), " ")[[1]])
  rows[[length(rows) + 1L]] <- data.frame(version = version, one = res[1], two = res[2], four = res[3])
}
x <- do.call(rbind, rows)
cat(sprintf("n = %s; %d rounds; medians in seconds; load: %s\n", n, rounds, trimws(system("uptime", intern = TRUE))))
for (v in names(libs)) {
  m <- vapply(x[x$version == v, c("one", "two", "four")], stats::median, 1)
  cat(sprintf("%-4s one core %.2f | 2 socket workers %.2f (%.2fx one core) | 4 socket workers %.2f (%.2fx)\n",
    v, m[1], m[2], m[2] / m[1], m[3], m[3] / m[1]))
}
