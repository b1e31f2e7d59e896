# A fixed set of calls, run by two installed versions of the package and
# compared with identical(): for changes that move code without changing
# what it computes.
#   Rscript tools/same-results.R OLD_LIB NEW_LIB [N]
# Each version runs in its own R process (`--calls LIB OUT N` is that
# process's mode) and saves every result; the comparison prints one line per
# call and exits 1 if any differs. A difference in a field that only one
# version has is named as such, so an intended change of the object's
# layout can be told from a changed number.
args <- commandArgs(trailingOnly = TRUE)

fixed_calls <- function(n) {
  set.seed(11)
  kind <- sample(0:3, n, TRUE, c(0.85, 0.04, 0.04, 0.07))
  x1 <- 2.5 * stats::rnorm(n)
  th1 <- ifelse(kind %in% c(1, 3), x1, 0)
  th2 <- ifelse(kind == 2, 2.5 * stats::rnorm(n), ifelse(kind == 3, 0.8 * x1 + stats::rnorm(n), 0))
  se1 <- exp(stats::runif(n, log(0.3), log(1.5)))
  se2 <- exp(stats::runif(n, log(0.3), log(1.5)))
  e1 <- stats::rnorm(n)
  e2 <- 0.3 * e1 + sqrt(0.91) * stats::rnorm(n)
  d <- data.frame(id = sprintf("p%05d", seq_len(n)), w1 = th1 + e1, w2 = th2 + 1.2 * e2,
    b1 = th1 + se1 * e1, b2 = th2 + se2 * e2, se1 = se1, se2 = se2)
  sigma <- c(1, 0.36, 1.44)
  new <- d[seq_len(200), ]

  fits <- list(
    mixture_sigma = function() dorvane_fit(d$w1, d$w2, sigma = sigma, id = d$id),
    mixture_se_cor = function() dorvane_fit(d$b1, d$b2, se1 = d$se1, se2 = d$se2, cor = 0.3),
    mixture_se_cor_estimated = function() dorvane_fit(d$b1, d$b2, se1 = d$se1, se2 = d$se2),
    mixture_cores2 = function() dorvane_fit(d$w1, d$w2, sigma = sigma, cores = 2),
    normal_sigma = function() dorvane_fit(d$w1, d$w2, sigma = sigma, prior = "normal"),
    normal_fixed = function() dorvane_fit(d$w1, d$w2, sigma = sigma, prior = "normal", fixed = c(rho = 0)),
    normal_se_cor = function() dorvane_fit(d$b1, d$b2, se1 = d$se1, se2 = d$se2, cor = 0.3, prior = "normal"),
    normal_se_cor_estimated = function() dorvane_fit(d$b1, d$b2, se1 = d$se1, se2 = d$se2, prior = "normal"),
    normal_cores2 = function() dorvane_fit(d$w1, d$w2, sigma = sigma, prior = "normal", cores = 2)
  )
  # What each fit is asked, beyond the object itself.
  questions <- function(fit, name) {
    se <- !is.null(fit$se)
    newdata <- if (se) new[c("b1", "b2", "se1", "se2")] else new[c("w1", "w2")]
    out <- list(
      predict = predict(fit),
      predict_new = predict(fit, newdata = newdata),
      discoveries = dorvane_discoveries(fit, fdr = 0.1),
      discoveries_sign1 = dorvane_discoveries(fit, fdr = 0.1, by = "sign1"),
      summary = utils::capture.output(print(summary(fit))),
      print = utils::capture.output(print(fit)),
      coef = coef(fit), logLik = logLik(fit)
    )
    if (fit$prior == "mixture") {
      out$discoveries_only1 <- dorvane_discoveries(fit, fdr = 0.1, by = "only1")
      out$discoveries_differ <- dorvane_discoveries(fit, fdr = 0.1, by = "differ")
      out$credible <- predict(fit, newdata = newdata, interval = "credible")
      out$sharing <- dorvane_sharing(fit, ndraws = 50, seed = 3)
    }
    if (fit$prior == "normal" && !grepl("cores2", name)) {
      out$confint <- confint(fit)
      out$vcov <- vcov(fit)
    }
    out
  }
  results <- list()
  for (name in names(fits)) {
    fit <- fits[[name]]()
    fit$call <- NULL # the call records the closure above, not the data
    results[[name]] <- c(list(fit = fit), questions(fit, name))
  }
  small <- d[seq_len(1500), ]
  m1 <- dorvane_fit(small$w1, small$w2, sigma = sigma, prior = "normal")
  mm <- dorvane_fit(small$w1, small$w2, sigma = sigma)
  results$tests <- list(
    signal = dorvane_signal_test(m1, B = 20, seed = 5),
    prior = dorvane_prior_test(m1, mm, B = 10, seed = 5)
  )
  results$tests$signal$fit <- NULL
  results$kept_data <- local({
    fit <- dorvane_fit(d$w1, d$w2, sigma = sigma, cores = 2, keep_data = TRUE, prior = "normal")
    refit <- update(fit, fixed = c(rho = 0))
    out <- list(refit = refit[setdiff(names(refit), c("call", "resident", "cluster"))],
      predict = predict(refit))
    dorvane_release(refit)
    dorvane_release(fit)
    out
  })
  results$command_line <- command_line(d)
  results
}

# The command line on the same pairs: its tables, byte for byte.
command_line <- function(d) {
  dir <- tempfile("cli")
  dir.create(dir)
  input <- file.path(dir, "pairs.csv")
  utils::write.csv(d, input, row.names = FALSE)
  script <- system.file("scripts", "dorvane-fit", package = "dorvane")
  runs <- list(
    sigma = c(input, "1", "0.36", "1.44", file.path(dir, "a"), "--fdr", "0.1", "--id-col", "id"),
    se = c(input, "--se1-col", "se1", "--se2-col", "se2", "--w1-col", "b1", "--w2-col", "b2",
      "-o", file.path(dir, "b"), "--fdr", "0.1", "--by", "only1"),
    normal = c(input, "--sigma", "1,0.36,1.44", "--prior", "normal", "-o", file.path(dir, "c")),
    error = c(input, "1", "2", "1", file.path(dir, "d"))
  )
  lapply(runs, function(a) {
    before <- list.files(dir)
    status <- suppressWarnings(system2(file.path(R.home("bin"), "Rscript"), c(shQuote(script), shQuote(a)),
      stdout = TRUE, stderr = TRUE))
    made <- setdiff(list.files(dir), before)
    made <- made[!grepl("\\.png$|\\.pdf$", made)]
    list(status = attr(status, "status"), stderr_lines = grep("^Error|error|must", status, value = TRUE),
      files = stats::setNames(lapply(file.path(dir, made), function(f) readBin(f, "raw", file.size(f))), made))
  })
}

if (length(args) && args[1] == "--calls") {
  .libPaths(c(args[2], .libPaths()))
  Sys.setenv(R_LIBS = paste(c(args[2], Sys.getenv("R_LIBS")), collapse = .Platform$path.sep))
  suppressPackageStartupMessages(library(dorvane))
  saveRDS(fixed_calls(as.integer(args[4])), args[3])
  quit(save = "no")
}

if (length(args) < 2) stop("usage: Rscript tools/same-results.R OLD_LIB NEW_LIB [N]")
script <- sub("^--file=", "", grep("^--file=", commandArgs(), value = TRUE))
libs <- c(old = normalizePath(args[1]), new = normalizePath(args[2]))
n <- if (length(args) >= 3) args[3] else "20000"
files <- vapply(names(libs), function(v) {
  f <- tempfile(v, fileext = ".rds")
  status <- system2(file.path(R.home("bin"), "Rscript"), c(shQuote(script), "--calls", shQuote(libs[[v]]), f, n))
  if (status != 0 || !file.exists(f)) stop("the ", v, " version's calls failed")
  f
}, "")
old <- readRDS(files[["old"]])
new <- readRDS(files[["new"]])

# Where two results differ: the fields of one only, then the fields whose
# values differ.
differences <- function(a, b, path = "") {
  if (identical(a, b)) return(character(0))
  if (is.list(a) && is.list(b) && !is.data.frame(a) && !is.null(names(a)) && !is.null(names(b))) {
    only_a <- setdiff(names(a), names(b))
    only_b <- setdiff(names(b), names(a))
    out <- c(if (length(only_a)) paste0(path, "$", only_a, " (old only)"),
      if (length(only_b)) paste0(path, "$", only_b, " (new only)"))
    for (k in intersect(names(a), names(b))) out <- c(out, differences(a[[k]], b[[k]], paste0(path, "$", k)))
    if (!length(out)) out <- paste0(path, " (attributes or order)")
    return(out)
  }
  paste0(path, " differs")
}
bad <- 0L
for (call in union(names(old), names(new))) {
  d <- differences(old[[call]], new[[call]], call)
  cat(sprintf("%-28s %s\n", call, if (length(d)) "DIFFERS" else "identical"))
  if (length(d)) {
    bad <- bad + 1L
    cat(paste0("    ", utils::head(d, 20), "\n"), sep = "")
  }
}
if (bad) quit(status = 1)
