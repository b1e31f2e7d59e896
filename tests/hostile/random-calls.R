# Usage: Rscript random-calls.R SEED FIRST LAST LOG
# Makes calls FIRST..LAST of a reproducible stream of random calls to the
# exported functions and methods of the installed dorvane: every argument
# of the function (its formals, read from the namespace) is left out or
# given a random value of a random type (numbers of any size and length,
# special values, strings, lists, tables, matrices, functions, fits intact
# or altered). Logs as hostile-calls.R does: "begin <i> <function>
# <arguments>" before the call and "end <i> <outcome>" after it; a call
# that kills R leaves a begin without an end. Outcomes: "error" (an R
# error) and "valid" (a result whose every probability and rate lies in
# [0, 1] and none of which is NaN), and the failures "invalid" (a result
# with a probability or rate outside [0, 1] or NaN, saying which), "hang"
# (the call ran past its time limit) and "warning-only" is not a failure
# (warnings are muffled).
#
# Call i draws everything from set.seed(SEED + i): Rscript random-calls.R
# SEED i i /dev/stdout repeats it alone.
args <- commandArgs(trailingOnly = TRUE)
stopifnot(length(args) == 4)
seed <- as.integer(args[[1]])
first <- as.integer(args[[2]])
last <- as.integer(args[[3]])
log_file <- args[[4]]

suppressPackageStartupMessages(library(dorvane))
ns <- asNamespace("dorvane")
`%||%` <- function(a, b) if (is.null(a)) b else a
# No call starts processes: `cores`, `workers` and `cluster` only ever get
# values that are refused or mean this process.
options(mc.cores = 1L, dorvane.worker_timeout = 5)

# ---- fits to use and to take apart ---------------------------------------

set.seed(seed)
sigma0 <- c(1, 0.2, 1.5)
sim <- dorvane_simulate(200, 0.3, c(4, 1, 2), sigma0, seed = seed)
se <- exp(stats::runif(200, -1, 1))
fits <- suppressWarnings(list(
  normal = dorvane_fit(sim$w1, sim$w2, sigma = sigma0, prior = "normal"),
  mixture = dorvane_fit(sim$w1, sim$w2, sigma = sigma0),
  se_mixture = dorvane_fit(sim$w1 * se, sim$w2 * se, se1 = se, se2 = se, cor = 0.2),
  no_data = dorvane_fit(sim[c("w1", "w2")], sigma = sigma0, prior = "normal", keep_data = FALSE)
))

# ---- random values ---------------------------------------------------------

special <- c(0, -0, 1, -1, 0.5, 1e-300, 5e-324, 1e300, -1e300, 1e150, 1e-150, .Machine$double.xmax,
  .Machine$integer.max, 2^31, NA, NaN, Inf, -Inf)

random_number <- function() {
  switch(sample(4, 1),
    sample(special, 1),
    stats::rnorm(1, sd = 10^stats::runif(1, -3, 3)),
    10^stats::runif(1, -320, 308) * sample(c(-1, 1), 1),
    sample(-3:5, 1))
}

random_numbers <- function(n = sample(c(0:5, 20, 60), 1)) {
  x <- stats::rnorm(n, sd = 10^stats::runif(1, -2, 2))
  if (n && stats::runif(1) < 0.5) {
    k <- sample(n, sample(1:min(n, 3), 1))
    x[k] <- vapply(k, function(i) random_number(), 1)
  }
  x
}

random_table <- function() {
  n <- sample(c(1:5, 30), 1)
  cols <- switch(sample(4, 1),
    c("w1", "w2"), c("b1", "b2", "se1", "se2"), sample(c("w1", "w2", "b1", "se1", "id", "x"), 2),
    c("a", "b"))
  t <- as.data.frame(stats::setNames(lapply(cols, function(col) {
    if (grepl("^se", col)) abs(random_numbers(n)) else if (col == "id") sample(letters, n, TRUE) else random_numbers(n)
  }), cols), stringsAsFactors = FALSE)
  if (stats::runif(1) < 0.3) as.matrix(t) else t
}

# A field of a fit replaced by a random value, or a number in it changed.
altered_fit <- function() {
  fit <- fits[[sample(names(fits), 1)]]
  # Mostly a field the posterior reads.
  read <- intersect(c("components", "coefficients", "vprior", "sigma", "data", "se", "cor", "ref"), names(fit))
  field <- if (stats::runif(1) < 0.6) sample(read, 1) else sample(names(fit), 1)
  x <- fit[[field]]
  if (is.list(x) && !is.data.frame(x) && length(x) && is.numeric(x[[1]]) && stats::runif(1) < 0.6) {
    # Kept data or standard errors: one value changed.
    k <- sample(length(x), 1)
    x[[k]][sample(length(x[[k]]), 1)] <- random_number()
    fit[[field]] <- x
    field <- paste0(field, "$", names(x)[k])
  } else if (is.numeric(x) && length(x) && stats::runif(1) < 0.6) {
    x[sample(length(x), 1)] <- random_number()
    fit[[field]] <- x
  } else if (is.data.frame(x) && stats::runif(1) < 0.7) {
    col <- sample(names(x), 1)
    if (is.numeric(x[[col]])) {
      # A number, or the cell times a factor: a component made indefinite.
      row <- sample(nrow(x), 1)
      x[[col]][row] <- if (stats::runif(1) < 0.5) random_number() else x[[col]][row] * sample(c(-1, 3, 10), 1)
    } else {
      x[[col]][1] <- "odd"
    }
    fit[[field]] <- x
    field <- paste0(field, "$", col)
  } else {
    fit[field] <- list(random_value(depth = 1))
  }
  structure(fit, altered = field)
}

random_value <- function(depth = 0) {
  kinds <- c("number", "numbers", "integers", "string", "strings", "logical", "null", "list", "table",
    "matrix", "function", "fit", "altered_fit", "factor", "complex", "environment")
  if (depth > 0) kinds <- setdiff(kinds, c("list", "fit", "altered_fit"))
  switch(sample(kinds, 1),
    number = random_number(),
    numbers = random_numbers(),
    integers = sample(-2:40, sample(1:3, 1), TRUE),
    string = sample(c("", "a", "normal", "mixture", "wald", "profile", "signal", "sign1", "psock", "fork",
      "na.exclude", "z", "own", "w1", NA), 1),
    strings = sample(letters, sample(0:4, 1)),
    logical = sample(list(TRUE, FALSE, NA, logical(0), c(TRUE, FALSE)), 1)[[1]],
    null = NULL,
    list = lapply(seq_len(sample(0:3, 1)), function(i) random_value(depth + 1)),
    table = random_table(),
    matrix = matrix(random_numbers(sample(c(4, 6, 9), 1)), 2),
    `function` = sample(list(identity, stats::na.omit, stats::na.exclude, mean), 1)[[1]],
    fit = fits[[sample(names(fits), 1)]],
    altered_fit = altered_fit(),
    factor = factor(sample(c("a", "b"), 3, TRUE)),
    complex = complex(real = 1, imaginary = 1),
    environment = new.env()
  )
}

# Arguments that start processes or say how much work to do get values
# that are refused or cheap, so that a call neither forks nor runs for
# minutes (a long call is what the time limit catches).
bounded <- list(
  cores = function() if (stats::runif(1) < 0.7) 1L else sample(list(0, -1, 1.5, NA, "2", Inf, NULL), 1)[[1]],
  # (A string is a host name: a connection tried and timed out.)
  workers = function() sample(list(0, -1, 1.5, NA, TRUE, list()), 1)[[1]],
  cluster = function() if (stats::runif(1) < 0.7) NULL else sample(list(1, "x", list()), 1)[[1]],
  B = function() sample(list(1L, 2L, 0, -1, NA, 1e9 + 0.5, "a"), 1)[[1]],
  nsim = function() sample(list(1L, 2L, 0, -1, NA, "a"), 1)[[1]],
  n = function() sample(list(0L, 1L, 5L, 50L, -1, NA, 2.5, "a", 1e12), 1)[[1]],
  steps = function() sample(list(1L, 2L, 0, -1, NA, 2.5), 1)[[1]],
  max_points = function() sample(list(10L, 100L, 0, -1, NA, 1e12), 1)[[1]],
  chunk_size = function() sample(list(NULL, 1L, 7L, 0, -5, 0.5, NA, 2^31), 1)[[1]],
  control = function() sample(list(list(), list(maxit = 5), list(maxit = -1), list(chunk_size = 3), "x",
    list(mixture_refit_n = 0), NULL), 1)[[1]],
  starts = function() sample(list(NULL, c(0.1, 0.5), 0.3, -1, NA, "a", random_numbers(3)), 1)[[1]]
)

# Values of the kind an argument takes, by its name: most arguments of a
# call get one of these (a random value otherwise), so that calls reach
# past the first check.
random_pd <- function() {
  a <- 10^stats::runif(1, -3, 3)
  b <- a * 10^stats::runif(1, -2, 2)
  c(a, stats::runif(1, -0.95, 0.95) * sqrt(a) * sqrt(b), b)
}
maybe_matrix <- function(m) if (stats::runif(1) < 0.3) matrix(m[c(1, 2, 2, 3)], 2) else m
pair_values <- function(n) {
  x <- stats::rnorm(n, sd = 10^stats::runif(1, -1, 1)) * ifelse(stats::runif(n) < 0.3, 5, 1)
  if (n && stats::runif(1) < 0.25) x[sample(n, 1)] <- random_number()
  x
}
calls_n <- 0L
current_fit <- NULL
plausible <- list(
  w1 = function() pair_values(calls_n), w2 = function() pair_values(calls_n),
  se1 = function() abs(pair_values(calls_n)) + 0.1, se2 = function() abs(pair_values(calls_n)) + 0.1,
  # Mostly in the form of the call's fit.
  newdata = function() {
    n <- sample(1:20, 1)
    t <- data.frame(w1 = pair_values(n), w2 = pair_values(n))
    if (xor(isTRUE(current_fit$per_pair_se), stats::runif(1) < 0.2)) {
      t <- data.frame(b1 = t$w1, b2 = t$w2, se1 = 10^stats::runif(n, -2, 1), se2 = 10^stats::runif(n, -2, 1))
    }
    t
  },
  sigma = function() maybe_matrix(random_pd()), vprior = function() maybe_matrix(random_pd()),
  par = function() c(stats::runif(1), 10^stats::runif(1, -2, 2), stats::runif(1, -0.99, 0.99), 10^stats::runif(1, -2, 2)),
  p = function() sample(c(stats::runif(1), 0, 1, 1e-300), 1),
  weight = function() sample(list(1, stats::runif(1), stats::runif(calls_n)), 1)[[1]],
  cor = function() stats::runif(1, -0.99, 0.99),
  nullweight = function() sample(c(1, 10, 1e6, 0.5), 1),
  fixed = function() sample(list(NULL, c(rho = 0), c(p = 0.2), c(v11 = 2)), 1)[[1]],
  keep_data = function() sample(c(TRUE, FALSE), 1),
  prior = function() sample(c("normal", "mixture"), 1),
  effect_scale = function() sample(list(NULL, "own", "z"), 1)[[1]],
  na.action = function() sample(list(stats::na.omit, "na.exclude", "na.fail"), 1)[[1]],
  id = function() sample(list(NULL, NULL, seq_len(calls_n), "w1"), 1)[[1]],
  fdr = function() sample(c(stats::runif(1), 1, 1e-300, 0.05), 1),
  by = function() sample(c("signal", "sign1", "sign2", "only1", "only2", "differ"), 1),
  level = function() sample(c(0.95, stats::runif(1), 1e-300, 1 - 1e-16), 1),
  method = function() sample(c("wald", "profile"), 1),
  parm = function() sample(list(NULL, "rho", "p", c("v11", "v22")), 1)[[1]],
  which = function() sample(list(NULL, "rho", "p"), 1)[[1]],
  type = function() sample(c("psock", "fork", "lfdr", "z"), 1),
  seed = function() sample(list(NULL, 1L, 42), 1)[[1]],
  evaluate = function() sample(c(TRUE, FALSE), 1)
)

methods <- getNamespaceInfo(ns, "S3methods")
methods <- methods[methods[, 2] == "dorvane_fit", , drop = FALSE]
if (!requireNamespace("ggplot2", quietly = TRUE)) methods <- methods[methods[, 1] != "autoplot", , drop = FALSE]
exports <- setdiff(getNamespaceExports("dorvane"), c(methods[, 1], ".__C__dorvane_fit"))
targets <- c(exports, methods[, 1])

generic_of <- function(name) {
  switch(name,
    autoplot = ggplot2::autoplot,
    tidy = , augment = , glance = get(name, asNamespace("generics")),
    match.fun(name))
}

# The function a target is called through and the formals its arguments
# are drawn for: a method through its generic, with the fit first.
callable <- function(name) {
  if (name %in% methods[, 1]) {
    method <- get(methods[methods[, 1] == name, 3][1], envir = ns)
    return(list(fn = generic_of(name), formals = formals(method)))
  }
  fn <- get(name, envir = ns)
  list(fn = fn, formals = formals(fn))
}

fit_arguments <- c("fit", "object", "x", "fitted", "fit0", "fit1", "other")

# The data and the noise are given whenever a function takes them; one
# noise model is then mostly kept (see random_arguments()).
always_drawn <- c("w1", "w2", "sigma", "se1", "se2")

random_arguments <- function(formals, target) {
  out <- list()
  calls_n <<- sample(c(0, 1, 2, 3, 10, 10, 40, 40, 120), 1)
  current_fit <<- NULL
  # How wild this call is: the share of its arguments given a random value
  # of a random type rather than one of their kind (tame calls reach the
  # numerics, wild ones the checks).
  wild <- sample(c(0, 0, 0.05, 0.2, 0.6), 1)
  for (name in setdiff(names(formals), "...")) {
    if (name %in% fit_arguments) {
      # Mostly a fit, intact or altered.
      out[[name]] <- if (stats::runif(1) < 0.5) fits[[sample(names(fits), 1)]] else
        if (stats::runif(1) < 1 - wild / 2) altered_fit() else random_value()
      if (inherits(out[[name]], "dorvane_fit")) current_fit <<- current_fit %||% out[[name]]
      next
    }
    if (name %in% c("cores", "workers", "cluster")) {
      out[name] <- list(bounded[[name]]())
      next
    }
    kind <- bounded[[name]] %||% plausible[[name]]
    has_default <- !identical(formals[[name]], quote(expr = ))
    random <- stats::runif(1) < wild
    if (has_default && !random && (is.null(kind) || (!name %in% always_drawn && stats::runif(1) < 0.5))) next
    out[name] <- list(if (!is.null(kind) && !random) kind() else random_value())
  }
  if ("..." %in% names(formals) && stats::runif(1) < 0.1) out$extra <- random_value()
  # anova() compares the fit with the fits in `...`.
  if (target == "anova" && stats::runif(1) < 0.8) out <- c(out, list(fits[[sample(names(fits), 1)]]))
  # Mostly one noise model: one sigma, or standard errors.
  if (all(c("sigma", "se1") %in% names(out)) && stats::runif(1) < 0.8) {
    out[if (stats::runif(1) < 0.5) "sigma" else c("se1", "se2", "cor")] <- NULL
  }
  if (!is.null(current_fit) && "se1" %in% names(out) && !isTRUE(current_fit$per_pair_se) && stats::runif(1) < 0.8) {
    out[c("se1", "se2")] <- NULL
  }
  out
}

describe <- function(args) {
  if (is.null(names(args))) names(args) <- rep("", length(args))
  names(args)[!nzchar(names(args))] <- "(unnamed)"
  parts <- vapply(names(args), function(name) {
    x <- args[[name]]
    what <- if (inherits(x, "dorvane_fit")) {
      paste0("fit", if (!is.null(attr(x, "altered"))) paste0("~", attr(x, "altered")) else "")
    } else if (is.null(x)) "NULL" else if (is.atomic(x) && length(x) <= 2) {
      paste(format(x, digits = 3), collapse = ",")
    } else paste0(class(x)[1], "[", length(x), "]")
    paste0(name, "=", gsub("[[:space:]]+", "", what))
  }, "")
  if (length(parts)) paste(parts, collapse = ";") else "none"
}

# ---- what a result may hold ------------------------------------------------

# Probabilities and rates by name, wherever they sit in a result (a table,
# a list, a test, a fit's coefficients): the posterior table's (its
# probabilities and local rates, every list rate; augment()'s with a dot)
# and the others'.
table_rates <- c(grep("^(prob|lfdr|lfsr)", ns$posterior_columns, value = TRUE),
  vapply(ns$discovery_columns, `[[`, "", "rate"))
rate_names <- c(table_rates, paste0(".", table_rates), "p.value", "p", "only_w1", "only_w2", "shared", "share")

out_of_range <- function(x, where = "") {
  if (inherits(x, "dorvane_fit")) return(out_of_range(unclass(coef(x)), paste0(where, "coef")))
  if (is.list(x) && !is.data.frame(x) && length(x) && !is.null(names(x))) {
    for (name in names(x)) {
      if (!nzchar(name)) next
      found <- if (name %in% rate_names && is.numeric(x[[name]])) rate_fault(x[[name]], paste0(where, name)) else
        if (is.list(x[[name]])) out_of_range(x[[name]], paste0(where, name, "$"))
      if (!is.null(found)) return(found)
    }
    return(NULL)
  }
  if (is.data.frame(x) || (is.numeric(x) && !is.null(names(x)))) {
    for (name in intersect(names(x), rate_names)) {
      found <- rate_fault(x[[name]], paste0(where, name))
      if (!is.null(found)) return(found)
    }
  }
  NULL
}

# NA stands for a pair left out (na.exclude); NaN is never an answer.
rate_fault <- function(v, where) {
  v <- unclass(v)
  if (any(is.nan(v))) return(paste(where, "NaN"))
  bad <- which(!is.na(v) & (v < 0 | v > 1))
  if (length(bad)) return(sprintf("%s %s", where, format(v[bad[1]], digits = 17)))
  NULL
}

# ---- the calls -------------------------------------------------------------

grDevices::pdf(NULL)
log_con <- file(log_file, open = "a")
say <- function(...) {
  writeLines(paste(...), log_con)
  flush(log_con)
}

time_limit <- 20
run_call <- function(fn, args) {
  tryCatch(
    withCallingHandlers({
      setTimeLimit(elapsed = time_limit, transient = TRUE)
      on.exit(setTimeLimit(elapsed = Inf))
      res <- NULL
      utils::capture.output(res <- suppressMessages(do.call(fn, args)))
      if (inherits(res, "ggplot")) utils::capture.output(print(res))
      fault <- out_of_range(res)
      if (is.null(fault)) "valid" else paste("invalid", fault)
    }, warning = function(w) invokeRestart("muffleWarning")),
    error = function(e) {
      message <- gsub("[[:space:]]+", " ", conditionMessage(e))
      if (grepl("reached elapsed time limit", message, fixed = TRUE)) "hang" else paste("error", substr(message, 1, 120))
    }
  )
}

# DORVANE_RANDOM_KILL_AT=i makes call i kill R, DORVANE_RANDOM_HANG_AT=i
# makes it wait in compiled code past every limit, to show that the runner
# notices a crash and a hang.
kill_at <- as.integer(Sys.getenv("DORVANE_RANDOM_KILL_AT", "0"))
hang_at <- as.integer(Sys.getenv("DORVANE_RANDOM_HANG_AT", "0"))
for (i in seq.int(first, last)) {
  set.seed(seed + i)
  target <- targets[[(i %% length(targets)) + 1L]]
  f <- callable(target)
  args <- random_arguments(f$formals, target)
  say("begin", i, target, describe(args))
  # DORVANE_RANDOM_SAVE=path keeps the call (function name and arguments),
  # to take a failing one apart: readRDS(path).
  if (nzchar(Sys.getenv("DORVANE_RANDOM_SAVE"))) saveRDS(list(target = target, args = args), Sys.getenv("DORVANE_RANDOM_SAVE"))
  if (i == kill_at) tools::pskill(Sys.getpid(), tools::SIGSEGV)
  if (i == hang_at) system("sleep 100000")
  say("end", i, run_call(f$fn, args))
}
close(log_con)
