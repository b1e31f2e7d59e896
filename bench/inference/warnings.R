# Usage: R_LIBS=build/rlib Rscript bench/inference/warnings.R [REPLICATES] [BEFORE_LIB]
# What the fit's warnings say, by scenario: on pure noise they should say
# that there is little evidence of signal (and that rho is not identified
# when it ends at its bound), not that the signal is perfectly correlated;
# on data with signal they should say nothing of the kind, except where the
# signal really is perfectly correlated. Also the 99th percentile of the
# evidence statistic (twice the log-likelihood's gain over pure noise) on
# pure noise, the threshold the warnings use. With BEFORE_LIB, the same
# study is also run against the package installed there (an older build),
# side by side (DORVANE_BEFORE_COMMIT names its commit in the table).
script <- sub("^--file=", "", grep("^--file=", commandArgs(), value = TRUE))
args <- commandArgs(trailingOnly = TRUE)
replicates <- as.integer(if (length(args)) args[[1]] else 100)
before_lib <- if (length(args) >= 2L) args[[2]]
child <- nzchar(Sys.getenv("DORVANE_WARNINGS_CHILD"))
source(file.path(dirname(script), "common.R"))
started <- Sys.time()

scenarios <- list(
  list(name = "noise, n = 1000", n = 1000, p = 0, vprior = c(0, 0, 0), sigma = study_sigma),
  list(name = "noise, n = 10^4", n = 10000, p = 0, vprior = c(0, 0, 0), sigma = study_sigma),
  list(name = "noise, n = 10^4, Sigma = [[1, -0.6], [-0.6, 2]]", n = 10000, p = 0, vprior = c(0, 0, 0),
    sigma = c(1, -0.6, 2)),
  list(name = "signal p = 0.1, rho = 0.6, n = 1000", n = 1000, p = 0.1, vprior = study_vprior, sigma = study_sigma),
  list(name = "signal p = 0.3, rho = 0.99999, n = 3000", n = 3000, p = 0.3, vprior = c(4, 2 * 0.99999, 1),
    sigma = study_sigma)
)

kinds <- c(
  weak = "p is at its lower bound|only about|V is negligible|evidence of signal is weak",
  rho_correlated = "rho is at its (upper|lower) bound.*perfectly correlated",
  rho_not_identified = "rho is at its (upper|lower) bound.*rho is not identified",
  none = "^$"
)

one <- function(r, s, seed_base) {
  d <- dorvane_simulate(s$n, s$p, s$vprior, s$sigma, seed = seed_base + r)
  # The normal prior's warnings (builds before prior families had only it).
  fit <- if ("prior" %in% names(formals(dorvane_fit))) {
    quiet_fit(d$w1, d$w2, sigma = s$sigma, prior = "normal")
  } else {
    suppressWarnings(dorvane_fit(d$w1, d$w2, sigma = s$sigma))
  }
  text <- paste(fit$diagnostics, collapse = " | ")
  hits <- vapply(kinds[-4], function(k) grepl(k, text), NA)
  evidence <- 2 * (fit$loglik - (dorvane_fit_null(d, s$sigma)))
  c(hits, none = !length(fit$diagnostics), evidence = evidence)
}

# The log-likelihood of pure noise, directly from the normal density.
dorvane_fit_null <- function(d, sigma) {
  s <- matrix(sigma[c(1, 2, 2, 3)], 2)
  x <- cbind(d$w1, d$w2)
  q <- rowSums((x %*% solve(s)) * x)
  sum(-log(2 * pi) - 0.5 * log(det(s)) - 0.5 * q)
}

study <- function() {
  lapply(seq_along(scenarios), function(k) {
    res <- do.call(rbind, par_map(seq_len(replicates), one, s = scenarios[[k]], seed_base = 700000 + 1000 * k))
    list(shares = colMeans(res[, names(kinds)]), evidence = res[, "evidence"])
  })
}

if (child) {
  saveRDS(study(), Sys.getenv("DORVANE_WARNINGS_CHILD"))
  quit(save = "no")
}

after <- study()
before <- NULL
if (!is.null(before_lib)) {
  out <- tempfile(fileext = ".rds")
  status <- system2("Rscript", c(script, replicates), env = c(paste0("R_LIBS=", before_lib),
    paste0("DORVANE_WARNINGS_CHILD=", out)))
  if (status != 0L) stop("the study against ", before_lib, " failed")
  before <- readRDS(out)
}

pct <- function(x) sprintf("%.0f %%", 100 * x)
rows <- lapply(seq_along(scenarios), function(k) {
  row <- data.frame(scenario = scenarios[[k]]$name, check.names = FALSE)
  for (kind in names(kinds)) {
    row[[kind]] <- if (is.null(before)) pct(after[[k]]$shares[[kind]]) else
      sprintf("%s → %s", pct(before[[k]]$shares[[kind]]), pct(after[[k]]$shares[[kind]]))
  }
  row
})
table <- do.call(rbind, rows)
names(table) <- c("scenario", "weak evidence", "rho: perfectly correlated", "rho: not identified", "no warning")
noise_evidence <- unlist(lapply(after[1:3], `[[`, "evidence"))
lines <- c(
  sprintf(paste(
    "Share of %d fits of the normal prior (default `nullweight`) whose warnings say that the evidence of",
    "signal is weak (p at its bound, few signal pairs, V negligible, or a small gain over",
    "pure noise), that rho at its bound means perfectly correlated signal, that rho is not",
    "identified, or nothing at all."), replicates),
  if (!is.null(before)) {
    sprintf("Each cell: the build given as BEFORE_LIB%s → this build.",
      if (nzchar(Sys.getenv("DORVANE_BEFORE_COMMIT"))) paste0(" (commit ", Sys.getenv("DORVANE_BEFORE_COMMIT"), ")") else "")
  },
  "",
  md_table(table),
  "",
  sprintf(paste(
    "Twice the log-likelihood's gain over pure noise, on the %d pure-noise fits: median %.2f,",
    "95th percentile %.2f, 99th %.2f, share above 10 (the warnings' threshold) %s."),
    length(noise_evidence), stats::median(noise_evidence), stats::quantile(noise_evidence, 0.95),
    stats::quantile(noise_evidence, 0.99), pct(mean(noise_evidence > 10))),
  "",
  stamp(started)
)
write_section("Warnings on pure noise (warnings.R)", lines)
