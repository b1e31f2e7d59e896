# Usage: Rscript bench/r/routines.R OUT_DIR SIZES
# Times each routine as an R user reaches it: the raw .C call (with R's NA
# scan, and with NAOK = TRUE), the exported wrapper where the package has
# one, the same formulas in vectorised base R, and mvtnorm::dmvnorm.
# Writes OUT_DIR/r-routines.csv and OUT_DIR/r-routines.md.
suppressPackageStartupMessages(library(dorvane))
script_dir <- dirname(sub("^--file=", "", grep("^--file=", commandArgs(), value = TRUE)))
source(file.path(script_dir, "common.R"))

args <- commandArgs(trailingOnly = TRUE)
out_dir <- args[[1]]
sizes <- as.numeric(strsplit(if (length(args) > 1) args[[2]] else "1e4,1e6", ",")[[1]])

exported <- function(name) {
  if (name %in% getNamespaceExports("dorvane")) getExportedValue("dorvane", name) else NULL
}
api_negloglik <- exported("dorvane_negloglik")
api_odds <- exported("dorvane_odds")
api_postmean <- exported("dorvane_postmean")

par <- bench_par
sigma <- bench_sigma
vprior <- par_vprior(par)
p <- par[["p"]]

results <- list()
agreement <- list()
for (n in sizes) {
  d <- simulate_pairs(n)
  w1 <- d$w1
  w2 <- d$w2
  x <- cbind(w1, w2)
  weight <- c_odds(w1, w2, vprior, sigma, p)$prob

  groups <- list(
    negloglik = list(
      ".C" = quote(c_negloglik(par, sigma, w1, w2)),
      ".C, NAOK = TRUE" = quote(c_negloglik(par, sigma, w1, w2, naok = TRUE)),
      "dorvane_negloglik()" = if (!is.null(api_negloglik)) quote(api_negloglik(par, sigma, w1, w2)),
      "base R" = quote(r_negloglik(par, sigma, w1, w2)),
      "mvtnorm::dmvnorm" = quote(mvt_negloglik(par, sigma, x))
    ),
    odds = list(
      ".C" = quote(c_odds(w1, w2, vprior, sigma, p)),
      ".C, NAOK = TRUE" = quote(c_odds(w1, w2, vprior, sigma, p, naok = TRUE)),
      "dorvane_odds()" = if (!is.null(api_odds)) quote(api_odds(w1, w2, vprior, sigma, p)),
      "base R" = quote(r_odds(w1, w2, vprior, sigma, p)),
      "mvtnorm::dmvnorm" = quote(mvt_odds(x, vprior, sigma, p))
    ),
    postmean = list(
      ".C" = quote(c_postmean(w1, w2, vprior, sigma, weight)),
      ".C, NAOK = TRUE" = quote(c_postmean(w1, w2, vprior, sigma, weight, naok = TRUE)),
      "dorvane_postmean()" = if (!is.null(api_postmean)) quote(api_postmean(w1, w2, vprior, sigma, weight)),
      "base R" = quote(r_postmean(w1, w2, vprior, sigma, weight))
    )
  )
  for (routine in names(groups)) {
    exprs <- Filter(Negate(is.null), groups[[routine]])
    # Every implementation must give the .C result before it is timed.
    values <- lapply(exprs, eval, envir = environment())
    reference <- unlist(values[[1]])
    for (impl in names(values)) {
      got <- unlist(values[[impl]])
      agreement[[length(agreement) + 1]] <- data.frame(
        routine = routine, n = n, expression = impl,
        max_rel_diff = max(abs(got - reference) / pmax(abs(reference), 1e-300))
      )
    }
    m <- mark_rounds(exprs, rounds = 5, min_iterations = if (n >= 1e6) 3 else 10)
    m$routine <- routine
    m$n <- n
    m$ratio_to_C <- m$median_s / m$median_s[m$expression == ".C"]
    results[[length(results) + 1]] <- m
    cat(sprintf("%-9s n = %-8g done\n", routine, n))
  }
}
results <- do.call(rbind, results)
agreement <- do.call(rbind, agreement)
results <- merge(results, agreement, sort = FALSE)
results <- results[order(match(results$routine, c("negloglik", "odds", "postmean")), results$n), ]
write.csv(results, file.path(out_dir, "r-routines.csv"), row.names = FALSE)

rows <- sprintf(
  "| `%s` | %s | %s | %s | **%.2f** | %s | %.2f | %.1e |",
  results$routine, fmt_n(results$n), results$expression,
  fmt_time(results$median_s), results$ratio_to_C, fmt_bytes(results$mem_alloc),
  results$gc_per_iteration, results$max_rel_diff
)
missing <- c("dorvane_negloglik", "dorvane_odds", "dorvane_postmean")
missing <- missing[!missing %in% getNamespaceExports("dorvane")]
writeLines(c(
  "### The routines from R (`bench::mark`)",
  "",
  "Median over five rounds of `bench::mark` in shuffled order. `.C` copies",
  "every argument in and out and scans the inputs for NA unless `NAOK = TRUE`;",
  "the `dorvane_*()` rows are the exported wrappers, which validate first;",
  "the base-R and `dmvnorm` rows compute the same formulas vectorised. The",
  "ratio is to the plain `.C` row; the last column is the largest relative",
  "difference from the `.C` result.",
  "",
  "| routine | n | implementation | median | ratio to .C | memory | GCs per call | max rel. diff |",
  "|---|---|---|---|---|---|---|---|",
  rows,
  if (length(missing)) {
    c("", sprintf("Not in this build of the package, so not timed: %s.",
      paste0("`", missing, "()`", collapse = ", ")))
  }
), file.path(out_dir, "r-routines.md"))
