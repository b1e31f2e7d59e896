# Usage: Rscript bench/r/fit.R OUT_DIR N_FIT N_LARGE CORES
# Times fits of (p, v11, rho, v22): dorvane_fit() beside L-BFGS-B with
# numerical gradients over the same .C likelihood and over a
# mvtnorm::dmvnorm likelihood, at N_FIT; then dorvane_fit() at N_LARGE on
# one core and on CORES. Writes OUT_DIR/fit.csv and OUT_DIR/fit.md. Without
# dorvane_fit() in the installed package only the baselines run.
suppressPackageStartupMessages(library(dorvane))
script_dir <- dirname(sub("^--file=", "", grep("^--file=", commandArgs(), value = TRUE)))
source(file.path(script_dir, "common.R"))

args <- commandArgs(trailingOnly = TRUE)
out_dir <- args[[1]]
n_fit <- as.numeric(if (length(args) > 1) args[[2]] else 1e5)
n_large <- as.numeric(if (length(args) > 2) args[[3]] else 1e7)
cores <- as.integer(if (length(args) > 3) args[[4]] else 8)
has_fit <- "dorvane_fit" %in% getNamespaceExports("dorvane")

sigma <- bench_sigma
d <- simulate_pairs(n_fit)
x <- cbind(d$w1, d$w2)

# The negative log-likelihood at par = (p, v11, rho, v22), counting calls.
counted <- function(f) {
  calls <- 0
  list(fn = function(par) {
    calls <<- calls + 1
    f(par)
  }, calls = function() calls, reset = function() calls <<- 0)
}
lik_c <- counted(function(par) c_negloglik(par, sigma, d$w1, d$w2, naok = TRUE))
lik_mvt <- counted(function(par) mvt_negloglik(par, sigma, x))

# The start and bounds a user of optim would pick: p = 1/2, half of each
# observed variance above the noise, no correlation.
start <- c(0.5, max(var(d$w1) - sigma[1], 0.1), 0, max(var(d$w2) - sigma[3], 0.1))
lower <- c(1e-6, 1e-6, -0.999, 1e-6)
upper <- c(1 - 1e-6, Inf, 0.999, Inf)
optim_fit <- function(lik, factr = 1e7) {
  lik$reset()
  fit <- optim(start, lik$fn, method = "L-BFGS-B", lower = lower, upper = upper,
    control = list(factr = factr))
  list(par = fit$par, loglik = -c_negloglik(fit$par, sigma, d$w1, d$w2, naok = TRUE),
    evaluations = lik$calls(), convergence = fit$convergence)
}

# Wall time of `expr` (median of `times` runs) and the value of the last run.
timed <- function(expr, times) {
  expr <- substitute(expr)
  env <- parent.frame()
  value <- NULL
  secs <- vapply(seq_len(times), function(i) {
    gc()
    system.time(value <<- eval(expr, env))[["elapsed"]]
  }, 0)
  list(seconds = median(secs), value = value)
}

rows <- list()
add_row <- function(method, n, cores, t, evaluations = NA, memory = NA) {
  rows[[length(rows) + 1]] <<- data.frame(
    method = method, n = n, cores = cores, seconds = t$seconds,
    loglik = t$value$loglik, evaluations = evaluations, memory_mb = memory
  )
}

reps <- 3
t_optim <- timed(optim_fit(lik_c), reps)
add_row("optim L-BFGS-B, numerical gradient, .C likelihood", n_fit, 1, t_optim,
  t_optim$value$evaluations)
t_tight <- timed(optim_fit(lik_c, factr = 1), reps)
add_row("the same, run to factr = 1", n_fit, 1, t_tight, t_tight$value$evaluations)
t_mvt <- timed(optim_fit(lik_mvt), 1)
add_row("optim L-BFGS-B, numerical gradient, dmvnorm likelihood", n_fit, 1, t_mvt,
  t_mvt$value$evaluations)
t_mvt_tight <- timed(optim_fit(lik_mvt, factr = 1), 1)
add_row("the same, run to factr = 1", n_fit, 1, t_mvt_tight, t_mvt_tight$value$evaluations)

notes <- character()
if (has_fit) {
  # Plain maximum likelihood (nullweight = 1), so its optimum is the one the
  # baselines look for; the default penalty on p would move it.
  fit_once <- function(w1, w2, cores) {
    f <- dorvane::dorvane_fit(w1, w2, sigma = sigma, nullweight = 1, cores = cores, keep_data = FALSE, prior = "normal")
    list(loglik = as.numeric(stats::logLik(f)), evaluations = f$counts[["evaluations"]])
  }
  t_fit <- timed(fit_once(d$w1, d$w2, 1L), reps)
  add_row("dorvane_fit()", n_fit, 1, t_fit, t_fit$value$evaluations)
  best <- max(t_tight$value$loglik, t_mvt_tight$value$loglik, t_fit$value$loglik)
  gap <- function(t) sprintf("%.1e", best - t$value$loglik)
  notes <- c(notes,
    sprintf("At n = %s, dorvane_fit() against optim with numerical gradients:", fmt_n(n_fit)),
    "",
    "| baseline | speedup of dorvane_fit() | baseline's log-likelihood below the best |",
    "|---|---|---|",
    sprintf("| %s | %.1fx | %s |",
      c("optim, .C likelihood (default factr)", "optim, .C likelihood, factr = 1",
        "optim, dmvnorm likelihood (default factr)", "optim, dmvnorm likelihood, factr = 1"),
      c(t_optim$seconds, t_tight$seconds, t_mvt$seconds, t_mvt_tight$seconds) / t_fit$seconds,
      c(gap(t_optim), gap(t_tight), gap(t_mvt), gap(t_mvt_tight))),
    "",
    sprintf("dorvane_fit()'s own log-likelihood is %s below the best found.", gap(t_fit)),
    ""
  )

  rm(d, x)
  big <- simulate_pairs(n_large, seed = 7)
  data_mb <- 2 * 8 * n_large / 2^20
  peak_mb <- function(expr) {
    gc(reset = TRUE)
    t <- timed(expr, 1)
    used <- gc()
    t$memory <- sum(used[, ncol(used)]) # "max used" in Mb, R heap only
    t
  }
  t1 <- peak_mb(fit_once(big$w1, big$w2, 1L))
  add_row("dorvane_fit()", n_large, 1, t1, t1$value$evaluations, memory = t1$memory)
  tk <- timed(fit_once(big$w1, big$w2, cores), 1)
  add_row("dorvane_fit()", n_large, cores, tk, tk$value$evaluations)
  notes <- c(notes, sprintf(
    paste("At n = %s: %.1f s on one core (R heap peak %.0f MB for %.0f MB of data);",
      "%d cores %.1f s, a speedup of %.1fx; relative difference of the",
      "log-likelihoods %.1e."),
    fmt_n(n_large), t1$seconds, t1$memory, data_mb, cores, tk$seconds,
    t1$seconds / tk$seconds, abs(tk$value$loglik - t1$value$loglik) / abs(t1$value$loglik)
  ))
} else {
  notes <- c(notes, paste(
    "dorvane_fit() is not in this build of the package: only the baselines",
    "ran; the comparison and the large fits run once it exists."
  ))
}

rows <- do.call(rbind, rows)
write.csv(rows, file.path(out_dir, "fit.csv"), row.names = FALSE)
writeLines(c(
  "### Fitting (p, v11, rho, v22)",
  "",
  sprintf("Wall time, median of %d runs at n = %s (one run for the dmvnorm fit and at n = %s).",
    reps, fmt_n(n_fit), fmt_n(n_large)),
  "The optim baselines start from p = 1/2 and V = the observed variances above the noise, rho = 0;",
  "each evaluation is one `.C` likelihood call (optim's numerical gradient takes 8 per",
  "gradient). For dorvane_fit() the count is its full-data evaluations (each one",
  "likelihood and one odds pass, which give the exact gradient and Hessian); above",
  "40,000 pairs its starts are compared on a 10,000-pair subsample first, not counted.",
  "",
  "| method | n | cores | time | likelihood evaluations | log-likelihood |",
  "|---|---|---|---|---|---|",
  sprintf("| %s | %s | %d | %.2f s | %s | %.6f |", rows$method, fmt_n(rows$n), rows$cores,
    rows$seconds, ifelse(is.na(rows$evaluations), "", rows$evaluations), rows$loglik),
  "",
  notes
), file.path(out_dir, "fit.md"))
cat(readLines(file.path(out_dir, "fit.md")), sep = "\n")
