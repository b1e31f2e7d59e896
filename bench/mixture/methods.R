# The methods compared, each returning the posterior table's lfdr and
# per-coordinate lfsr and means (for the signs), from which every list is
# drawn the same way (q- and s-values, the package's own rule).
ns <- asNamespace("dorvane")
# The tests' builders (mixture_input(), mixture_table()) before the package's own functions.
builders <- new.env()
sys.source(file.path(here, "..", "..", "tests", "testthat", "helper-builders.R"), builders)
mx <- function(name) get0(name, envir = builders, inherits = FALSE) %||% get(name, envir = ns)

posterior_of <- function(table) {
  table <- mx("add_error_rates")(table)
  table[c("qvalue", "svalue1", "svalue2", "mean1", "mean2")]
}

# The package's fits through dorvane_fit(), as a user calls it: with one
# sigma, or with per-pair standard errors and `cor` (left out where the
# scenario leaves it to be estimated).
public_fit <- function(d, prior, ...) {
  args <- list(d$b1, d$b2, prior = prior, keep_data = FALSE, ...)
  if (length(d$se1) > 1L) {
    args <- c(args, list(se1 = d$se1, se2 = d$se2))
    if (!is.null(d$cor_given)) args$cor <- d$cor_given
  } else {
    r <- if (is.null(d$cor_given)) d$cor else d$cor_given
    args$sigma <- c(d$se1^2, r * d$se1 * d$se2, d$se2^2)
  }
  fit <- suppressWarnings(do.call(dorvane_fit, args))
  newdata <- if (length(d$se1) > 1L) {
    data.frame(b1 = d$b1, b2 = d$b2, se1 = d$se1, se2 = d$se2)
  } else {
    cbind(w1 = d$b1, w2 = d$b2)
  }
  out <- predict(fit, newdata = newdata)[c("qvalue", "svalue1", "svalue2", "mean1", "mean2")]
  attr(out, "signal_share") <- coef(fit)[["p"]]
  attr(out, "cor") <- fit$cor
  attr(out, "null_factors") <- fit$null_factors$factors
  out
}

method_mixture <- function(d, state, effect_scale = NULL) public_fit(d, "mixture", effect_scale = effect_scale)
method_normal <- function(d, state) public_fit(d, "normal")
method_mixture_empirical <- function(d, state) public_fit(d, "mixture", null = "empirical")

method_mixture_checked <- function(d, state) public_fit(d, "mixture", null = "checked")

# The generating prior plugged into the mixture's posterior code (the true
# noise correlation given).
method_oracle <- function(d, state) {
  if (is.null(d[["oracle"]])) return(NULL)
  # The true noise, where the standard errors reported are not.
  md <- mx("mixture_input")(d$b1, d$b2, d$true_se1 %||% d$se1, d$true_se2 %||% d$se2, d$cor, d$oracle_scale)
  comp <- d$oracle$components
  ref <- md$ref
  comp$u11 <- comp$u11 / ref[1]^2
  comp$u12 <- comp$u12 / (ref[1] * ref[2])
  comp$u22 <- comp$u22 / ref[2]^2
  comp$det_u <- comp$det_u / (ref[1] * ref[2])^2
  out <- posterior_of(mx("mixture_table")(list(components = comp, weights = d$oracle$weights), md))
  attr(out, "signal_share") <- 1 - d$oracle$weights[1]
  out
}

# Two univariate fits, one per coordinate: a point mass and normal scale
# mixture for each coordinate alone (the mixture machinery with the other
# coordinate removed). No signal list.
method_univariate <- function(d, state) {
  one <- function(b, se) {
    md <- mx("mixture_input")(b, 0 * b, se, if (length(se) > 1L) 1 + 0 * se else 1, 0)
    grid <- function(step) {
      g <- mx("mixture_grid_for")(md, step)
      g[g$kind %in% c("null", "w1"), ]
    }
    control <- dorvane::dorvane_control()
    w <- mx("fit_mixture_weights")(md, grid, 10, control)
    mx("mixture_posterior_table")(md, w$components, w$weights, chunk_size = control$chunk_size)
  }
  t1 <- one(d$b1, d$se1)
  t2 <- one(d$b2, d$se2)
  table <- data.frame(lfdr = NA_real_, lfsr1 = t1$lfsr1, lfsr2 = t2$lfsr1, mean1 = t1$mean1, mean2 = t2$mean1)
  table$qvalue <- NA_real_
  table$svalue1 <- mx("list_error_rate")(table$lfsr1)
  table$svalue2 <- mx("list_error_rate")(table$lfsr2)
  table[c("qvalue", "svalue1", "svalue2", "mean1", "mean2")]
}

methods <- list(mixture = method_mixture, normal = method_normal, oracle = method_oracle,
  mixture_empirical = method_mixture_empirical,
  mixture_checked = method_mixture_checked,
  univariate = method_univariate,
  mixture_z = function(d, state) if (length(d$se1) > 1L) method_mixture(d, state, "z"))

# FDP and power of each list at each target.
list_errors <- function(post, d, targets = c(0.05, 0.1)) {
  signal <- d$th1 != 0 | d$th2 != 0
  rows <- list()
  for (target in targets) {
    for (kind in c("signal", "sign1", "sign2")) {
      rate <- switch(kind, signal = post$qvalue, sign1 = post$svalue1, sign2 = post$svalue2)
      if (all(is.na(rate))) next
      listed <- which(rate <= target)
      correct <- switch(kind,
        signal = signal[listed],
        sign1 = d$th1[listed] != 0 & sign(post$mean1[listed]) == sign(d$th1[listed]),
        sign2 = d$th2[listed] != 0 & sign(post$mean2[listed]) == sign(d$th2[listed]))
      positives <- switch(kind, signal = sum(signal), sign1 = sum(d$th1 != 0), sign2 = sum(d$th2 != 0))
      rows[[length(rows) + 1L]] <- data.frame(list = kind, target = target, listed = length(listed),
        fdp = if (length(listed)) mean(!correct) else 0,
        power = if (positives) sum(correct) / positives else NA_real_)
    }
  }
  do.call(rbind, rows)
}
