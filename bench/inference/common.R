# Shared by the inference studies: the settings they have in common, the
# FDR discovery list, the parallel map and the results file.
suppressPackageStartupMessages(library(dorvane))

study_sigma <- c(1, 0.3, 1.5)
study_vprior <- c(4, 1.2, 1) # V = [[4, 1.2], [1.2, 1]]: v11 = 4, rho = 0.6, v22 = 1
study_truth <- function(p, vprior = study_vprior) {
  c(p = p, v11 = vprior[1], rho = vprior[2] / sqrt(vprior[1] * vprior[3]), v22 = vprior[3])
}
study_cores <- 8L

# The discoveries at false discovery rate `level`: sort by lfdr; the q-value
# of the k-th is the mean of the k smallest lfdr (nondecreasing in k), and
# the pairs with q-value <= level are called signal. Returns their indices.
fdr_discoveries <- function(lfdr, level = 0.05) {
  o <- order(lfdr)
  q <- cumsum(lfdr[o]) / seq_along(o)
  o[seq_len(sum(q <= level))]
}

# lapply over replicates on up to study_cores forked processes; each job
# sets its own seed, so the result does not depend on the scheduling.
par_map <- function(x, f, ...) {
  out <- parallel::mclapply(x, f, ..., mc.cores = study_cores, mc.preschedule = FALSE)
  failed <- vapply(out, inherits, NA, "try-error")
  if (any(failed)) stop("replicate ", which(failed)[1], " failed: ", out[[which(failed)[1]]])
  out
}

# A fit with its warnings kept in the fit (fit$diagnostics) instead of
# printed once per replicate.
quiet_fit <- function(..., prior = "normal") suppressWarnings(dorvane_fit(..., prior = prior))

# Binomial share with its standard error, as "95.5 % (0.7)".
fmt_share <- function(k, n) {
  s <- k / n
  sprintf("%.1f %% (%.1f)", 100 * s, 100 * sqrt(s * (1 - s) / n))
}

results_file <- function() {
  dir <- dirname(sub("^--file=", "", grep("^--file=", commandArgs(), value = TRUE)))
  file.path(dir, "..", "results", "inference", "RESULTS.md")
}

# Replaces (or appends) the section headed "## title" of
# bench/results/inference/RESULTS.md with
# `lines`, leaving the other studies' sections as they are, and prints it.
write_section <- function(title, lines) {
  path <- results_file()
  old <- if (file.exists(path)) readLines(path) else c(
    "# Inference studies",
    "",
    "Simulation checks of the fit's statistical behaviour, written by the scripts",
    "in this directory (each rewrites its own section; fixed seeds). After",
    "`make r-install`, run e.g. `R_LIBS=build/rlib Rscript bench/inference/noise.R`",
    "(also coverage.R, bootstrap.R); each uses 8 processes and takes a few minutes.",
    ""
  )
  heading <- paste("##", title)
  section <- c(heading, "", lines, "")
  at <- match(heading, old)
  if (is.na(at)) {
    new <- c(old, section)
  } else {
    later <- grep("^## ", old)
    end <- later[later > at]
    end <- if (length(end)) end[1] - 1 else length(old)
    new <- c(old[seq_len(at - 1)], section, old[-seq_len(end)])
  }
  writeLines(new, path)
  cat(section, sep = "\n")
}

md_table <- function(df) {
  c(
    paste0("| ", paste(names(df), collapse = " | "), " |"),
    paste0("|", paste(rep("---", ncol(df)), collapse = "|"), "|"),
    apply(df, 1, function(r) paste0("| ", paste(r, collapse = " | "), " |"))
  )
}

# The commit the installed package was built from: DORVANE_SOURCE_COMMIT if
# set (when the package under test comes from elsewhere), else this tree's.
source_commit <- function() {
  given <- Sys.getenv("DORVANE_SOURCE_COMMIT")
  if (nzchar(given)) return(given)
  tryCatch(system("git rev-parse --short HEAD", intern = TRUE), error = function(e) "?")
}

stamp <- function(started) {
  sprintf("Run %s UTC, %.0f s wall on %d processes, dorvane %s (commit %s).",
    format(Sys.time(), tz = "UTC", "%Y-%m-%d %H:%M"),
    as.numeric(difftime(Sys.time(), started, units = "secs")), study_cores,
    utils::packageVersion("dorvane"),
    source_commit())
}
