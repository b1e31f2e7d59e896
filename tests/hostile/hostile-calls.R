# Usage: Rscript hostile-calls.R SEED FIRST LAST LOG
# Makes calls FIRST..LAST of a reproducible stream of malformed calls to the
# exported functions of the installed dorvane and appends one line per call
# to LOG: "begin <i> <function> <what was broken>" before the call and
# "end <i> <outcome>" after it. A call that kills R leaves a begin without
# an end. Outcomes: "error" (an R error), "valid" (a result of the promised
# shape), and the failures "invalid" (any other result) and "contract" (the
# call would have handed the compiled code vectors it cannot take).
#
# Call i draws everything from set.seed(SEED + i), so any call can be
# repeated on its own: Rscript hostile-calls.R SEED i i /dev/stdout
args <- commandArgs(trailingOnly = TRUE)
stopifnot(length(args) == 4)
seed <- as.integer(args[[1]])
first <- as.integer(args[[2]])
last <- as.integer(args[[3]])
log_file <- args[[4]]

suppressPackageStartupMessages(library(dorvane))
ns <- asNamespace("dorvane")

# ---- every .C call is checked against the routines' contract ------------

# What each routine reads and writes: for each argument, its storage mode
# and the number of elements, where "n" is the count the call passes.
contract <- list(
  Cdorvnegloglik = list(
    par = c("double", "4"), sigma = c("double", "3"), w1 = c("double", "n"),
    w2 = c("double", "n"), n = c("integer", "1"), value = c("double", "1")
  ),
  Cdorvcalcodds = list(
    n = c("integer", "1"), w1 = c("double", "n"), w2 = c("double", "n"),
    vprior = c("double", "3"), sigma = c("double", "3"),
    pprior = c("double", "1"), prob = c("double", "n"), odds = c("double", "n")
  ),
  Cpostmean = list(
    n = c("integer", "1"), w1 = c("double", "n"), w2 = c("double", "n"),
    vprior = c("double", "3"), sigma = c("double", "3"),
    weight = c("double", "n"), mean1 = c("double", "n"), mean2 = c("double", "n")
  )
)

contract_breach <- function(routine, call_args) {
  spec <- contract[[routine]]
  if (is.null(spec)) return(paste("unknown routine", routine))
  values <- call_args[names(call_args) != ""]
  values <- values[setdiff(names(values), c("NAOK", "PACKAGE", "DUP", "ENCODING"))]
  if (length(values) != length(spec) || !identical(names(values), names(spec))) {
    return(paste("arguments", paste(names(values), collapse = ", ")))
  }
  n <- values$n
  if (!is.integer(n) || length(n) != 1L || is.na(n)) return("n is not one integer")
  for (name in names(spec)) {
    x <- values[[name]]
    want <- if (spec[[name]][2] == "n") max(n, 0L) else as.integer(spec[[name]][2])
    if (!is.atomic(x) || storage.mode(x) != spec[[name]][1]) {
      return(sprintf("%s is %s, not %s", name, storage.mode(x), spec[[name]][1]))
    }
    if (length(x) < want) return(sprintf("%s has %d elements, needs %d", name, length(x), want))
  }
  NULL
}

contract_error <- function(message) {
  structure(class = c("dorvane_contract_breach", "error", "condition"),
    list(message = message, call = NULL))
}

checked_dotC <- function(.NAME, ...) {
  call_args <- list(...)
  breach <- contract_breach(.NAME, call_args)
  if (!is.null(breach)) stop(contract_error(paste0(.NAME, ": ", breach)))
  .C(.NAME, ...)
}

# Every function of the package that calls .C gets the checked version.
callers <- Filter(function(name) {
  f <- get(name, envir = ns)
  is.function(f) && ".C" %in% all.names(body(f))
}, ls(ns, all.names = TRUE))
if (!length(callers)) stop("no function of the package calls .C")
for (name in callers) {
  f <- get(name, envir = ns)
  body(f) <- do.call(substitute, list(body(f), list(.C = checked_dotC)))
  utils::assignInNamespace(name, f, ns = "dorvane")
}

# ---- hostile values ------------------------------------------------------

huge_length <- function() seq_len(.Machine$integer.max + 1) # ALTREP, not allocated

hostile_values <- list(
  null = function() NULL,
  na = function() NA,
  na_real = function() NA_real_,
  nan = function() NaN,
  inf = function() Inf,
  minus_inf = function() -Inf,
  string = function() "a",
  strings = function() c("1", "2", "3"),
  logical = function() c(TRUE, FALSE, NA),
  empty_double = function() double(0),
  empty_integer = function() integer(0),
  empty_list = function() list(),
  list = function() list(1, 2, 3),
  named_list = function() list(w1 = 1:3, w2 = c(2, 1, 0)),
  factor = function() factor(c("a", "b", "c")),
  numeric_factor = function() factor(c(1, 2, 3)),
  complex = function() c(1i, 2),
  raw = function() as.raw(1:3),
  closure = function() function(x) x,
  environment = function() new.env(),
  symbol = function() quote(w1),
  data_frame = function() data.frame(a = 1:3, b = letters[1:3]),
  matrix_2x3 = function() matrix(1:6, 2),
  matrix_3x3 = function() diag(3),
  asymmetric = function() matrix(c(1, 0.5, -0.5, 1), 2),
  indefinite = function() matrix(c(1, 2, 2, 1), 2),
  zero_matrix = function() matrix(0, 2, 2),
  na_matrix = function() matrix(NA_real_, 2, 2),
  character_matrix = function() matrix(c("1", "0", "0", "1"), 2),
  array = function() array(1, c(2, 2, 2)),
  negative = function() -1,
  zero = function() 0,
  one = function() 1,
  half = function() 0.5,
  huge = function() 1e308,
  minus_huge = function() -.Machine$double.xmax,
  subnormal = function() 5e-324,
  int_max = function() .Machine$integer.max,
  beyond_int = function() 2^31,
  fraction = function() 2.5,
  with_na = function() c(1, NA, 3),
  long = function() rnorm(sample(0:40, 1)),
  huge_length = huge_length,
  classed = function() structure(1:3, class = "foo"),
  forged_fit = function() structure(list(), class = "dorvane_fit"),
  date = function() as.Date("2026-12-21")
)

hostile <- function() {
  name <- sample(names(hostile_values), 1)
  list(name = name, value = hostile_values[[name]]())
}

# ---- valid arguments, and how to break them ------------------------------

random_pd <- function() {
  a <- exp(runif(1, -2, 2))
  b <- exp(runif(1, -2, 2))
  r <- runif(1, -0.9, 0.9)
  c(a, r * sqrt(a * b), b)
}
as_matrix <- function(m) matrix(m[c(1, 2, 2, 3)], 2, 2)
maybe_matrix <- function(m) if (runif(1) < 0.3) as_matrix(m) else m

valid_data <- function(n = sample(2:30, 1)) {
  w1 <- rnorm(n, sd = 2)
  w2 <- rnorm(n, sd = 2)
  list(w1 = w1, w2 = w2)
}

# Ways of spoiling a valid data vector in place.
spoil_vector <- function(x) {
  how <- sample(c("hostile", "na", "nan", "inf", "shorter", "longer",
    "character", "factor", "list", "integer", "matrix", "huge_value"), 1)
  value <- switch(how,
    hostile = return(hostile()),
    na = replace(x, sample(length(x), 1), NA),
    nan = replace(x, sample(length(x), 1), NaN),
    inf = replace(x, sample(length(x), 1), -Inf),
    shorter = x[-1],
    longer = c(x, 1),
    character = as.character(x),
    factor = factor(round(x)),
    list = as.list(x),
    integer = as.integer(round(x)),
    matrix = matrix(x, ncol = 1),
    huge_value = replace(x, sample(length(x), 1), 1e200)
  )
  list(name = how, value = value)
}

spoil_covariance <- function(m) {
  how <- sample(c("hostile", "indefinite", "negative_variance", "singular",
    "length2", "length4", "na", "asymmetric"), 1)
  value <- switch(how,
    hostile = return(hostile()),
    indefinite = c(m[1], 2 * sqrt(m[1] * m[3]), m[3]),
    negative_variance = c(-m[1], m[2], m[3]),
    singular = c(1, 1, 1),
    length2 = m[1:2],
    length4 = c(m, 1),
    na = replace(m, 2, NA),
    asymmetric = matrix(c(m[1], m[2], -m[2], m[3]), 2)
  )
  list(name = how, value = value)
}

spoil_scalar <- function(x) {
  how <- sample(c("hostile", "vector", "outside"), 1)
  value <- switch(how,
    hostile = return(hostile()),
    vector = c(x, x),
    outside = sample(c(-0.5, 1, 1.5, 2, -1e-300), 1)
  )
  list(name = how, value = value)
}

# Replaces some of the arguments, each by the spoiler given for it.
spoil <- function(args, spoilers) {
  k <- sample(c(0, 1, 1, 1, 2, 3), 1)
  broken <- character(0)
  for (name in sample(names(spoilers), min(k, length(spoilers)))) {
    s <- spoilers[[name]](args[[name]])
    args[name] <- list(s$value) # keeps a NULL as an element
    broken <- c(broken, paste0(name, "=", s$name))
  }
  list(args = args, broken = if (length(broken)) paste(broken, collapse = ",") else "none")
}

is_prob <- function(x) is.double(x) && all(is.na(x) | (x >= 0 & x <= 1))

# ---- a fit to take apart -------------------------------------------------

set.seed(seed)
base_sigma <- c(1, 0.2, 1.5)
truth <- local({
  n <- 300
  hit <- runif(n) < 0.3
  list(
    w1 = rnorm(n) + ifelse(hit, rnorm(n, sd = 2), 0),
    w2 = rnorm(n, sd = sqrt(1.5)) + ifelse(hit, rnorm(n, sd = 3), 0)
  )
})
base_fit <- dorvane_fit(truth$w1, truth$w2, sigma = base_sigma, prior = "normal")
base_mixture <- suppressWarnings(dorvane_fit(truth$w1, truth$w2, sigma = base_sigma))

forge_fit <- function(fit) {
  how <- sample(c("field", "retype", "drop", "class_only", "none"), 1, prob = c(6, 2, 2, 1, 1))
  switch(how,
    field = {
      field <- sample(names(fit), 1)
      h <- hostile()
      fit[field] <- list(h$value)
      list(value = fit, name = paste0(field, "=", h$name))
    },
    # Same numbers, other storage: integer, or raw where they fit a byte.
    retype = {
      field <- sample(intersect(c("coefficients", "vprior", "sigma", "data"), names(fit)), 1)
      mode <- sample(c("integer", "raw", "logical"), 1)
      x <- fit[[field]]
      retyped <- if (is.list(x)) lapply(x, function(v) suppressWarnings(as.vector(round(v), mode))) else
        structure(suppressWarnings(as.vector(round(x), mode)), dim = dim(x), names = names(x))
      fit[field] <- list(retyped)
      list(value = fit, name = paste0(field, "=", mode))
    },
    drop = {
      field <- sample(names(fit), 1)
      fit[[field]] <- NULL
      list(value = fit, name = paste0("no ", field))
    },
    class_only = list(value = structure(list(), class = "dorvane_fit"), name = "empty"),
    none = list(value = fit, name = "intact")
  )
}

# ---- the functions under test --------------------------------------------

# Each entry makes (valid) arguments, the spoilers that may break them, and
# a check of a returned result. The fitting entries keep the data small and
# the options cheap; cores only ever takes invalid values or 1, so no call
# forks.
data_spoilers <- list(w1 = spoil_vector, w2 = spoil_vector)

targets <- list(
  dorvane_negloglik = list(
    args = function() {
      d <- valid_data()
      m <- random_pd()
      list(par = c(runif(1), exp(runif(1, -1, 1)), runif(1, -0.9, 0.9), exp(runif(1, -1, 1))),
        sigma = maybe_matrix(m), w1 = d$w1, w2 = d$w2)
    },
    spoilers = c(list(par = function(x) {
      if (runif(1) < 0.5) return(hostile())
      list(name = "par", value = sample(list(x[1:3], c(x, 1), c(2, x[-1]), c(x[1:2], 1.5, x[4]),
        c(x[1], -1, x[3:4]), replace(x, 2, NA)), 1)[[1]])
    }, sigma = spoil_covariance), data_spoilers),
    valid = function(res, args) is.double(res) && length(res) == 1L
  ),
  dorvane_odds = list(
    args = function() {
      d <- valid_data()
      list(w1 = d$w1, w2 = d$w2, vprior = maybe_matrix(random_pd()),
        sigma = maybe_matrix(random_pd()), p = runif(1))
    },
    spoilers = c(data_spoilers, list(vprior = spoil_covariance,
      sigma = spoil_covariance, p = spoil_scalar)),
    valid = function(res, args) {
      is.data.frame(res) && all(c("prob", "odds") %in% names(res)) &&
        nrow(res) == length(args$w1) && is_prob(res$prob) &&
        all(is.na(res$odds) | res$odds >= 0)
    }
  ),
  dorvane_postmean = list(
    args = function() {
      d <- valid_data()
      weight <- if (runif(1) < 0.5) runif(1) else runif(length(d$w1))
      list(w1 = d$w1, w2 = d$w2, vprior = maybe_matrix(random_pd()),
        sigma = maybe_matrix(random_pd()), weight = weight)
    },
    spoilers = c(data_spoilers, list(vprior = spoil_covariance,
      sigma = spoil_covariance, weight = spoil_vector)),
    valid = function(res, args) {
      is.matrix(res) && is.double(res) && ncol(res) == 2L &&
        nrow(res) == length(args$w1)
    }
  ),
  dorvane_fit = list(
    args = function() {
      d <- valid_data(sample(2:60, 1))
      list(w1 = d$w1, w2 = d$w2, sigma = maybe_matrix(random_pd()),
        starts = c(0.1, 0.5), control = list(maxit = 30))
    },
    spoilers = c(data_spoilers, list(
      sigma = spoil_covariance,
      starts = spoil_scalar,
      control = function(x) hostile(),
      cores = function(x) list(name = "cores", value = sample(list(0, -1, 1.5, NA, "2", 1L, Inf), 1)[[1]]),
      chunk_size = function(x) list(name = "chunk", value = sample(list(0, -5, 0.5, NA, 1L, 7L, 2^31), 1)[[1]]),
      keep_data = function(x) hostile(),
      prior = function(x) hostile()
    )),
    valid = function(res, args) {
      inherits(res, "dorvane_fit") && length(coef(res)) == 4L &&
        all(is.finite(coef(res))) && coef(res)[[1]] >= 0 && coef(res)[[1]] <= 1
    }
  ),
  dorvane_posterior = list(
    args = function() {
      d <- valid_data()
      list(fit = base_fit, w1 = d$w1, w2 = d$w2)
    },
    spoilers = c(list(fit = forge_fit), data_spoilers),
    # A pair with a missing value is left out (the fit's na.action, na.omit).
    valid = function(res, args) {
      is.data.frame(res) && nrow(res) == sum(!is.na(args$w1) & !is.na(args$w2)) && is_prob(res$prob)
    }
  )
)

# The S3 methods, called through their generics on intact or forged fits.
method_target <- function(generic, first, extra = list()) {
  spoilers <- c(list(forge_fit), lapply(extra, function(e) function(x) hostile()))
  names(spoilers)[1] <- first
  list(
    args = function() c(stats::setNames(list(base_fit), first), extra),
    spoilers = spoilers,
    valid = function(res, args) TRUE,
    generic = generic
  )
}
targets$dorvane_simulate <- list(
  args = function() list(n = sample(0:40, 1), p = runif(1), vprior = maybe_matrix(random_pd()),
    sigma = maybe_matrix(random_pd())),
  spoilers = list(n = spoil_scalar, p = spoil_scalar, vprior = spoil_covariance, sigma = spoil_covariance),
  valid = function(res, args) is.data.frame(res) && nrow(res) == args$n && all(is.finite(res$w1))
)
targets$dorvane_control <- list(
  args = function() list(maxit = sample(1:200, 1), reltol = 10^-runif(1, 6, 14), chunk_size = sample(1:20000, 1),
    starts = sort(runif(2))),
  spoilers = list(maxit = spoil_scalar, reltol = spoil_scalar, chunk_size = spoil_scalar, starts = spoil_vector),
  valid = function(res, args) inherits(res, "dorvane_control") && identical(res$chunk_size, as.integer(args$chunk_size))
)
targets$dorvane_signal_test <- list(
  args = function() list(fit = base_fit, B = 2L),
  spoilers = list(fit = forge_fit, B = spoil_scalar,
    cores = function(x) list(name = "cores", value = sample(list(0, -1, 1.5, NA, "2", 1e6), 1)[[1]])),
  valid = function(res, args) inherits(res, "htest") && res$p.value > 0 && res$p.value <= 1
)
targets$dorvane_prior_test <- list(
  args = function() list(fit0 = base_fit, fit1 = base_mixture, B = 2L),
  spoilers = list(fit0 = forge_fit, fit1 = forge_fit, B = spoil_scalar,
    cores = function(x) list(name = "cores", value = sample(list(0, -1, 1.5, NA, "2", 1e6), 1)[[1]]),
    seed = spoil_scalar),
  valid = function(res, args) inherits(res, "htest") && res$p.value > 0 && res$p.value <= 1
)
targets$dorvane_discoveries <- list(
  args = function() list(fit = base_fit, fdr = runif(1),
    by = sample(c("signal", "sign1", "sign2", "only1", "only2", "differ"), 1)),
  spoilers = list(fit = forge_fit, fdr = spoil_scalar, by = function(x) hostile(),
    newdata = function(x) hostile(), id = function(x) hostile()),
  valid = function(res, args) {
    rates <- vapply(ns$discovery_columns, `[[`, "", "rate")
    by <- if (is.character(args$by) && length(args$by) == 1L && args$by %in% names(rates)) args$by else "signal"
    is.data.frame(res) && all(res[[rates[[by]]]] <= args$fdr)
  }
)
targets$dorvane_sample <- list(
  args = function() list(fit = base_fit, ndraws = sample(1:5, 1), newdata = cbind(rnorm(3), rnorm(3)), seed = 1L),
  spoilers = list(fit = forge_fit, ndraws = spoil_scalar, newdata = function(x) hostile(), seed = spoil_scalar),
  valid = function(res, args) {
    is.list(res) && all(vapply(res[c("theta1", "theta2")], function(m) is.matrix(m) && all(is.finite(m)), NA))
  }
)
targets$dorvane_sharing <- list(
  args = function() {
    ndraws <- sample(2:20, 1)
    list(fit = base_fit, fdr = runif(1), ndraws = ndraws, seed = 1L, prior_uncertainty = runif(1) < 0.5,
      B = min(ndraws, sample(2:8, 1)))
  },
  spoilers = list(fit = forge_fit, fdr = spoil_scalar, factor = spoil_scalar, ndraws = spoil_scalar,
    level = spoil_scalar, newdata = function(x) hostile(), seed = spoil_scalar,
    prior_uncertainty = function(x) hostile(), B = spoil_scalar),
  valid = function(res, args) {
    in_unit <- function(x) all(is.na(x) | (x >= 0 & x <= 1))
    is.data.frame(res) && in_unit(res$share) && in_unit(res$lower) && in_unit(res$upper)
  }
)
targets$dorvane_release <- list(
  args = function() list(fit = base_fit),
  spoilers = list(fit = forge_fit),
  valid = function(res, args) isFALSE(res)
)
targets$dorvane_cluster <- list(
  args = function() list(workers = 1L, type = "fork"),
  spoilers = list(workers = spoil_scalar, type = function(x) hostile()),
  valid = function(res, args) {
    ok <- inherits(res, "cluster") && length(res) >= 1L
    if (inherits(res, "cluster")) parallel::stopCluster(res)
    ok
  }
)
targets$dorvane_join <- list(
  args = function() {
    table <- function(n) data.frame(k = sample(letters[1:6], n, TRUE), b = rnorm(n))
    list(x = table(sample(0:8, 1)), y = table(sample(0:8, 1)), key = "k", quiet = TRUE)
  },
  spoilers = list(x = function(x) hostile(), y = function(x) hostile(), key = function(x) hostile(),
    suffixes = function(x) hostile(), quiet = function(x) hostile()),
  valid = function(res, args) {
    counts <- attr(res, "counts")
    rows <- function(d, side) sum(counts[c("matched", paste0(c("only_", "duplicated_"), side))]) == nrow(d)
    is.data.frame(res) && nrow(res) == counts[["matched"]] && rows(args$x, "x") && rows(args$y, "y")
  }
)
targets$update <- method_target("update", "object", list(evaluate = FALSE))
targets$predict <- method_target("predict", "object", list(newdata = cbind(rnorm(5), rnorm(5))))
targets$plot <- method_target("plot", "x", list(max_points = 100L))
targets$print <- method_target("print", "x")
targets$confint <- method_target("confint", "object", list(parm = "rho", method = "wald"))
targets$profile <- method_target("profile", "fitted", list(which = "rho", steps = 1L))
targets$anova <- method_target("anova", "object", list(other = base_fit))
targets$simulate <- method_target("simulate", "object", list(nsim = 1L))
targets$tidy <- method_target("tidy", "x", list(conf.int = FALSE))
targets$augment <- method_target("augment", "x", list(newdata = cbind(w1 = rnorm(5), w2 = rnorm(5))))
if (requireNamespace("ggplot2", quietly = TRUE)) {
  targets$autoplot <- method_target(ggplot2::autoplot, "object", list(max_points = 100L))
}
for (generic in c("summary", "coef", "logLik", "nobs", "AIC", "vcov", "deviance", "fitted", "residuals", "glance")) {
  targets[[generic]] <- method_target(generic, "object")
}

# Every export and every registered method must have a target here.
exports <- getNamespaceExports("dorvane")
methods <- sub("\\.dorvane_fit$", "", grep("\\.dorvane_fit$",
  ls(ns$.__S3MethodsTable__., all.names = TRUE), value = TRUE))
# print.summary is reached through print(summary(fit)).
untested <- setdiff(c(exports, methods), c(names(targets), "print.summary"))
if (length(untested)) stop("no hostile calls for: ", paste(untested, collapse = ", "))

# ---- the calls -----------------------------------------------------------

grDevices::pdf(NULL)
log_con <- file(log_file, open = "a")
say <- function(...) {
  writeLines(paste(...), log_con)
  flush(log_con)
}

one_call <- function(target_name) {
  target <- targets[[target_name]]
  spoiled <- spoil(target$args(), target$spoilers)
  args <- spoiled$args
  fn <- if (is.null(target$generic)) get(target_name, envir = ns) else match.fun(target$generic)
  list(broken = spoiled$broken, run = function() {
    outcome <- tryCatch(
      withCallingHandlers({
        setTimeLimit(elapsed = 30, transient = TRUE)
        on.exit(setTimeLimit(elapsed = Inf))
        res <- NULL
        utils::capture.output(res <- do.call(fn, args))
        if (target_name == "summary") utils::capture.output(print(res))
        if (isTRUE(target$valid(res, args))) "valid" else "invalid"
      }, warning = function(w) invokeRestart("muffleWarning")),
      dorvane_contract_breach = function(e) paste("contract", conditionMessage(e)),
      error = function(e) "error"
    )
    outcome
  })
}

# DORVANE_HOSTILE_KILL_AT=i makes call i kill R, to show that the runner
# notices a crash.
kill_at <- as.integer(Sys.getenv("DORVANE_HOSTILE_KILL_AT", "0"))
target_names <- names(targets)
for (i in seq.int(first, last)) {
  set.seed(seed + i)
  target_name <- target_names[[(i %% length(target_names)) + 1L]]
  call <- one_call(target_name)
  say("begin", i, target_name, call$broken)
  if (i == kill_at) tools::pskill(Sys.getpid(), tools::SIGSEGV)
  outcome <- call$run()
  say("end", i, outcome)
}
close(log_con)
