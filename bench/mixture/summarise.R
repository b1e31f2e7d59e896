# The study's table from build/bench/mixture/raw*/ (study.R): per scenario and method, the mean
# FDP +- its standard error over the data sets and the mean power of each
# list, at 5 % and 10 %; whether every mean FDP is at most its target plus
# two standard errors; on pure noise, the share of data sets that list
# anything. Writes bench/results/mixture/RESULTS.md.
#   Rscript bench/mixture/summarise.R [MAX_SEED OUT]
# takes only the data sets with seeds up to MAX_SEED and writes OUT (a
# file name in bench/results/mixture/) instead.
here <- dirname(sub("^--file=", "", grep("^--file=", commandArgs(), value = TRUE)))
source(file.path(here, "scratch.R"))
raw_dirs <- list.files(study_scratch, pattern = "^raw", full.names = TRUE)
files <- list.files(raw_dirs, pattern = "[.]rds$", recursive = TRUE, full.names = TRUE)
parts <- lapply(files, readRDS)
# Columns a later study added are missing (NA) from earlier runs.
columns <- unique(unlist(lapply(parts, names)))
x <- do.call(rbind, lapply(parts, function(p) {
  p[setdiff(columns, names(p))] <- NA
  p[columns]
}))
args <- commandArgs(trailingOnly = TRUE)
if (length(args) >= 1) x <- x[x$seed <= as.integer(args[1]), ]
out_file <- if (length(args) >= 2) args[2] else "RESULTS.md"
sets <- tapply(x$seed, x$scenario, function(s) length(unique(s)))
method_order <- c("mixture", "mixture_checked", "mixture_empirical", "normal", "oracle", "univariate", "mixture_z")
x$method <- factor(x$method, method_order)

cell <- function(s) {
  if (!nrow(s)) return("–")
  m <- mean(s$fdp)
  se <- stats::sd(s$fdp) / sqrt(nrow(s))
  flag <- if (m > s$target[1] + 2 * se) "**" else ""
  sprintf("%s%.3f ± %.3f%s / %.3f", flag, m, se, flag, mean(s$power))
}

table_at <- function(target) {
  y <- x[x$target == target, ]
  out <- c(sprintf("### Lists at %g %%: mean FDP ± SE / mean power (bold: mean FDP above the target + 2 SE)", 100 * target), "",
    "| scenario | sets | method | signal | sign of w1 | sign of w2 |", "|---|---|---|---|---|---|")
  for (sc in sort(unique(y$scenario))) {
    for (m in levels(droplevels(y$method[y$scenario == sc]))) {
      cells <- vapply(c("signal", "sign1", "sign2"), function(l) cell(y[y$scenario == sc & y$method == m & y$list == l, ]), "")
      out <- c(out, sprintf("| %s | %d | %s | %s |", sc, sets[[sc]], m, paste(cells, collapse = " | ")))
    }
  }
  out
}

calibrated <- function() {
  out <- c("### Every list at or below its target + 2 SE, per method", "",
    paste("Each method is checked on every scenario it ran x 3 lists x 2 targets. All methods see the same data sets, so a",
      "data set that happens to give many false discoveries moves every method at once; the oracle's FDP on the",
      "same data sets, and the paired difference from it, tell that noise from a method's own excess."), "",
    "| method | scenarios checked | lists above target + 2 SE |", "|---|---|---|")
  for (m in method_order) {
    y <- x[x$method == m, ]
    if (!nrow(y)) next
    keys <- unique(y[c("scenario", "list", "target")])
    bad <- character(0)
    for (i in seq_len(nrow(keys))) {
      s <- y[y$scenario == keys$scenario[i] & y$list == keys$list[i] & y$target == keys$target[i], ]
      if (mean(s$fdp) > keys$target[i] + 2 * stats::sd(s$fdp) / sqrt(nrow(s))) {
        o <- x[x$method == "oracle" & x$scenario == keys$scenario[i] & x$list == keys$list[i] &
          x$target == keys$target[i], ]
        paired <- merge(s[c("seed", "fdp")], o[c("seed", "fdp")], by = "seed", suffixes = c("", "_oracle"))
        versus <- if (m != "oracle" && nrow(paired)) {
          dif <- paired$fdp - paired$fdp_oracle
          sprintf("; oracle %.3f, paired difference %+.3f ± %.3f", mean(paired$fdp_oracle), mean(dif),
            stats::sd(dif) / sqrt(length(dif)))
        } else ""
        bad <- c(bad, sprintf("%s %s@%g (%.3f%s)", keys$scenario[i], keys$list[i], keys$target[i], mean(s$fdp), versus))
      }
    }
    out <- c(out, sprintf("| %s | %d | %s |", m, length(unique(y$scenario)), if (length(bad)) paste(bad, collapse = "; ") else "none"))
  }
  out
}

noise_rows <- function() {
  y <- x[grepl("^i_", x$scenario) & x$target == 0.05, ]
  out <- c("### Pure noise: data sets (of those run) in which a list at 5 % holds anything", "",
    "| scenario | method | signal | sign of w1 | sign of w2 |", "|---|---|---|---|---|")
  for (sc in sort(unique(y$scenario))) for (m in levels(droplevels(y$method[y$scenario == sc]))) {
    cells <- vapply(c("signal", "sign1", "sign2"), function(l) {
      s <- y[y$scenario == sc & y$method == m & y$list == l, ]
      if (!nrow(s)) "–" else sprintf("%d / %d", sum(s$listed > 0), nrow(s))
    }, "")
    out <- c(out, sprintf("| %s | %s | %s |", sc, m, paste(cells, collapse = " | ")))
  }
  out
}

# The truths whose w2 has no effect at all: data sets in which the sign
# list of w2 at 5 % holds anything (every pair in it is false).
absent_rows <- function() {
  y <- x[grepl("^k_", x$scenario) & x$target == 0.05 & x$list == "sign2", ]
  out <- c("### A coordinate with no effect at all: data sets with a non-empty sign-of-w2 list at 5 %", "",
    "| scenario | method | data sets | pairs listed (mean) |", "|---|---|---|---|")
  for (sc in sort(unique(y$scenario))) for (m in levels(droplevels(y$method[y$scenario == sc]))) {
    s <- y[y$scenario == sc & y$method == m, ]
    out <- c(out, sprintf("| %s | %s | %d / %d | %.1f |", sc, m, sum(s$listed > 0), nrow(s), mean(s$listed)))
  }
  out
}

# How wide each coordinate's null z-scores came out (the fit's factors),
# against the truth where the noise is normal: the standard errors are
# reported too small by the scenario's factor in m_, right elsewhere.
null_width_rows <- function() {
  y <- x[x$method == "mixture" & x$list == "signal" & x$target == 0.05 & !is.na(x$null_factor1), ]
  truth <- function(sc) switch(sc, m_se_small_10 = c(1.10, 1), m_se_small_15 = c(1.15, 1),
    m_se_small_25 = c(1.25, 1), m_se_small_both_15 = c(1.15, 1.15), p_t5_noise = c(NA, NA), c(1, 1))
  out <- c("### The null's widths the fit estimates (mean ± SD over data sets; the truth where the noise is normal)", "",
    "| scenario | factor of w1 | factor of w2 | truth | a factor more than 10 % off 1 |", "|---|---|---|---|---|")
  for (sc in sort(unique(y$scenario))) {
    s <- y[y$scenario == sc, ]
    t <- truth(sc)
    # At 20,000 pairs three standard errors of a factor are below 0.1, so
    # the theoretical null's warning is the 10 % rule (empirical-null.R).
    warned <- sprintf("%d / %d", sum(abs(s$null_factor1 - 1) > 0.1 | abs(s$null_factor2 - 1) > 0.1), nrow(s))
    out <- c(out, sprintf("| %s | %.3f ± %.3f | %.3f ± %.3f | %s | %s |", sc, mean(s$null_factor1), stats::sd(s$null_factor1),
      mean(s$null_factor2), stats::sd(s$null_factor2), if (anyNA(t)) "not normal" else sprintf("%.2f, %.2f", t[1], t[2]), warned))
  }
  out
}

extras <- function() {
  y <- x[x$list == "signal" & x$target == 0.05, ]
  share <- aggregate(signal_share ~ scenario + method, y, mean)
  share <- share[share$method %in% c("mixture", "normal", "oracle"), ]
  wide <- reshape(share, idvar = "scenario", timevar = "method", direction = "wide")
  out <- c("### Estimated share of signal (mean over data sets) and seconds per fit + table", "",
    "| scenario | mixture | normal | truth |", "|---|---|---|---|")
  for (i in seq_len(nrow(wide))) {
    f <- function(col) if (col %in% names(wide) && !is.na(wide[i, col])) sprintf("%.4f", wide[i, col]) else "–"
    out <- c(out, sprintf("| %s | %s | %s | %s |", wide$scenario[i], f("signal_share.mixture"), f("signal_share.normal"), f("signal_share.oracle")))
  }
  h <- x[x$scenario == "h_noise_cor" & x$method == "mixture" & x$list == "signal" & x$target == 0.05, ]
  if (nrow(h)) {
    out <- c(out, "", sprintf("Noise correlation estimated in (h) (truth 0.4): mean %.4f, SD %.4f, range [%.4f, %.4f] over %d data sets; %d of them more than 0.02 from the truth.",
      mean(h$cor), stats::sd(h$cor), min(h$cor), max(h$cor), nrow(h), sum(abs(h$cor - 0.4) > 0.02)))
  }
  secs <- aggregate(seconds ~ method, x[x$list == "signal" & x$target == 0.05 | x$method == "univariate" & x$list == "sign1" & x$target == 0.05, ], stats::median)
  # study.R notes how many processes it ran at once.
  processes_file <- file.path(study_scratch, "raw", "processes")
  processes <- if (file.exists(processes_file)) readLines(processes_file, n = 1L) else "several"
  out <- c(out, "", paste0("Median seconds per data set (fit + table, one process, ", processes, " running at once): ",
    paste(sprintf("%s %.2f", secs$method, secs$seconds), collapse = ", "), "."))
  out
}

lines <- c("# Calibration of the mixture prior",
  "",
  "Written by `summarise.R` from the data sets `study.R` ran (see `scenarios.R` for the truths and",
  "`methods.R` for the methods); n = 20,000 pairs per data set (o_nN: N pairs), fixed seeds. \"sets\" is the number",
  "of data sets per scenario actually run. A list at a target takes every pair whose q-value",
  "(signal) or s-value (sign of w1, of w2) is at most the target; a false sign is a listed pair whose",
  "effect in that coordinate is zero or of the other sign. Power: the share of the non-zero effects",
  "(of signals, for the signal list) listed with the right sign.",
  "",
  calibrated(), "", table_at(0.05), "", table_at(0.1), "", noise_rows(), "", absent_rows(), "", null_width_rows(), "",
  extras())
writeLines(lines, file.path(here, "..", "results", "mixture", out_file))
cat(lines, sep = "\n")
