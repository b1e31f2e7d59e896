# The normal prior's fit: penalised maximum likelihood by Newton's method
# with the exact Hessian, in standard units (see ?dorvane_fit).

# The family's fields of the fit object; `settings` as register_prior()
# describes.
normal_fit <- function(d, sigma, settings) {
  fixed <- check_fixed(settings$fixed)
  control <- settings$control
  starts <- control$starts
  chunk_size <- control$chunk_size
  n <- length(d$w1)
  units <- standard_units(sigma, settings$se)
  # One evaluator (and one set of workers) serves the whole fit. Building
  # its chunks also sums the products that check the data and give the
  # moments.
  engine <- new_evaluator(d, units$scale, units$sigma, settings$workers, chunk_size,
    keep = !isFALSE(settings$keep_data))
  on.exit(engine$close(), add = TRUE)
  moments <- finite_moments(engine$moments, d)
  model <- fit_model(units, moments, settings$nullweight, fixed, control)
  start_thetas <- moment_starts(moments, starts, model)
  # Compare the starts on an evenly spaced subsample when the data are
  # large, each start on its own worker; otherwise on all the data.
  sub_n <- control$subsample
  large <- n > 4L * sub_n
  if (large) {
    idx <- unique(round(seq(1, n, length.out = sub_n)))
    sub <- list(w1 = d$w1[idx], w2 = d$w2[idx])
    sub_control <- control
    sub_control$reltol <- control$subsample_reltol
    trials <- engine$map(start_thetas, optimise_on, data = sub, scale = units$scale,
      chunk_size = chunk_size, model = model, control = sub_control)
  } else {
    trials <- lapply(start_thetas, try_optimise, evaluator = engine, model = model, control = control)
  }
  start_values <- vapply(trials, function(t) t$value, double(1))
  if (all(start_values == Inf)) {
    stop("the likelihood could not be maximised from any start: ", trials[[1]]$message, call. = FALSE)
  }
  best <- trials[[which.min(start_values)]]
  evaluations <- if (large) 0L else sum(vapply(trials, `[[`, 1L, "evaluations"))
  if (large) {
    best <- optimise_prior(best$theta, engine, model, control)
    evaluations <- best$evaluations
  }
  engine$close()

  fields <- normal_fields(best, model, units, fixed, n)
  fields$counts <- c(iterations = best$iterations, evaluations = evaluations)
  fields$null_loglik <- null_loglik(moments, units, n)
  compared_on <- if (large) length(idx) else n
  fields$starts <- data.frame(p = starts, loglik = vapply(trials, function(t) t$loglik, double(1)) -
    units$loglik_shift(compared_on, if (large) idx), compared_on = compared_on)
  # Data sent to a cluster stay on its workers for the fit's refits.
  resident <- engine$resident
  if (!isFALSE(settings$keep_data) && !is.null(resident) && !resident$own) fields$resident <- resident
  fields$diagnostics <- fit_diagnostics(c(fields, list(n = n, sigma = packed_matrix(sigma),
    coordinates = settings$coordinates)), best, model)
  fields
}

# What the optimiser needs of a fit, in standard units: the bounds (from
# the moments of the standardised data), the penalty, which parameters are
# free, theta for the others (the values `at`, by default the fixed
# ones; the free entries only matter where a profile holds them) and the
# settings.
fit_model <- function(units, moments, nullweight, fixed, control, at = fixed) {
  at <- fixed_in_standard_units(at, units)
  list(
    sigma = units$sigma, nullweight = nullweight, box = parameter_box(moments, control),
    free = !parameter_names %in% names(fixed),
    fixed_theta = par_to_theta(at),
    control = control
  )
}

fixed_in_standard_units <- function(fixed, units) {
  par <- c(p = 0.5, v11 = 1, rho = 0, v22 = 1)
  par[names(fixed)] <- fixed
  unname(units$to_standard(par, "par"))
}

# The family's fields from an optimiser's result in standard units.
normal_fields <- function(best, model, units, fixed, n) {
  par <- units$from_standard(theta_to_par(best$theta), "par")
  names(par) <- parameter_names
  par[names(fixed)] <- fixed # exactly as given, not round-tripped
  log_scale <- units$loglik_shift(n)
  loglik <- best$state$loglik$loglik - log_scale
  cov_theta <- theta_vcov(-best$state$loglik$hessian, best$theta, model)
  list(
    coefficients = par,
    vcov = parameter_vcov(cov_theta, best$theta, model, par),
    theta_vcov = cov_theta,
    vprior = packed_matrix(units$from_standard(par_to_vprior(theta_to_par(best$theta)), "v")),
    loglik = loglik,
    penalized_loglik = -best$value - log_scale,
    nullweight = model$nullweight,
    fixed = fixed,
    convergence = best$convergence,
    message = best$message
  )
}

# The covariance of theta (log and atanh scales: the same in any units) of
# the estimable parameters, from the observed information; NULL where the
# information is not positive definite.
theta_vcov <- function(information, theta, model) {
  ok <- estimable(theta, model)
  if (!any(ok)) return(NULL)
  info <- information[ok, ok, drop = FALSE]
  cov <- tryCatch(chol2inv(chol((info + t(info)) / 2)), error = function(e) NULL)
  if (is.null(cov) || !all(is.finite(cov))) return(NULL)
  dimnames(cov) <- list(theta_names[ok], theta_names[ok])
  cov
}

# The covariance of the estimable parameters themselves, by the delta
# method from theta's covariance `cov` (d par / d theta in the data's
# units).
parameter_vcov <- function(cov, theta, model, par) {
  if (is.null(cov)) return(NULL)
  ok <- estimable(theta, model)
  jac <- par_jacobian(unname(par))[ok]
  cov <- cov * outer(jac, jac)
  dimnames(cov) <- list(parameter_names[ok], parameter_names[ok])
  cov
}

# The means of z1^2, z1*z2, z2^2, which are finite only if every
# observation is finite and small enough to square; if not, the full check
# names the first offending observation.
finite_moments <- function(moments, d) {
  if (!all(is.finite(moments))) {
    check_all_finite(d)
    stop_arg("w1", "is too large next to `sigma` to fit (more than 1e150 noise standard deviations)")
  }
  moments
}

# Moment starts: E[z z'] - Sigma estimates p V; for each p take V from it,
# with variances floored at a tenth of the noise and the correlation
# clipped to [-0.9, 0.9] (start_floor, start_rho). Fixed parameters take
# their values.
moment_starts <- function(moments, starts, model) {
  sigma <- model$sigma
  box <- model$box
  m <- moments - sigma
  clip <- model$control$start_rho
  floor <- model$control$start_floor
  rho <- if (m[1] > 0 && m[3] > 0) max(-clip, min(clip, m[2] / sqrt(m[1] * m[3]))) else 0
  lapply(starts, function(p) {
    par <- c(p, max(m[1] / p, floor * sigma[1]), rho, max(m[3] / p, floor * sigma[3]))
    theta <- pmin(pmax(par_to_theta(par), box$lower), box$upper)
    ifelse(model$free, theta, model$fixed_theta)
  })
}

# One start on data of its own (the subsample), serially: a job for a
# worker, so the starts run side by side.
optimise_on <- function(theta0, data, scale, chunk_size, model, control) {
  evaluator <- new_evaluator(data, scale, model$sigma, 1L, chunk_size)
  on.exit(evaluator$close())
  try_optimise(theta0, evaluator, model, control)
}

# A start whose run fails (a non-finite likelihood on the way, say) drops
# out of the comparison instead of ending the fit.
try_optimise <- function(theta0, evaluator, model, control) {
  tryCatch(optimise_prior(theta0, evaluator, model, control), error = function(e) {
    # A fault of the workers (see wire.R) ends the fit.
    if (inherits(e, "dorvane_worker_error")) stop(e)
    list(theta = theta0, value = Inf, loglik = -Inf, convergence = NA_integer_,
      message = conditionMessage(e), iterations = NA_integer_, evaluations = NA_integer_)
  })
}

# One Newton run from theta0 over the evaluator's data (standard units).
optimise_prior <- function(theta0, evaluator, model, control) {
  progress <- evaluation_progress(evaluator$n)
  objective <- function(theta) {
    par <- theta_to_par(theta)
    progress()
    objective_derivatives(evaluator$evaluate(par), par, model$sigma, evaluator$n, model$nullweight)
  }
  lower <- ifelse(model$free, model$box$lower, -Inf)
  upper <- ifelse(model$free, model$box$upper, Inf)
  res <- newton_optimise(theta0, model$free, objective, lower, upper, control)
  res$loglik <- res$state$loglik$loglik
  res
}

# The normal family's fields of a fit (see check_fit()).
check_normal_fit <- function(fit, name) {
  par <- fit$coefficients
  # p = 1 would make every odds infinite (a fit's p is below 1).
  if (!is.numeric(par) || length(par) != 4L || !all(is.finite(par)) ||
    par[[1]] < 0 || par[[1]] >= 1) {
    stop_arg(name, "has no valid coefficients (p in [0, 1), v11, rho, v22)")
  }
  storage.mode(fit$coefficients) <- "double"
  if (!is.matrix(fit$vprior)) stop_arg(paste0(name, "$vprior"), "must be a 2 x 2 matrix")
  check_covariance(fit$vprior, paste0(name, "$vprior"), for_module = FALSE)
  storage.mode(fit$vprior) <- "double"
  # The posterior reads vprior, coef() and the methods the coefficients:
  # they must be one prior.
  # (Roots taken one by one: the product of variances can underflow.)
  v <- packed(fit$vprior)
  par <- fit$coefficients
  from_par <- c(par[[2]], sqrt(par[[2]]) * sqrt(par[[4]]) * par[[3]], par[[4]])
  if (any(abs(v - from_par) > 1e-8 * sqrt(v[1]) * sqrt(v[3]) + 1e-8 * abs(v))) {
    stop_arg(paste0(name, "$vprior"), "does not match `coef()` (v11 ", format(fit$coefficients[[2]]), ", rho ",
      format(fit$coefficients[[3]]), ", v22 ", format(fit$coefficients[[4]]), "); a fit's prior changes by ",
      "refitting, not by editing its fields")
  }
  fit$fixed <- check_fit_field(fit$fixed, check_fixed, name, "fixed")
  starts <- fit$starts
  if (!is.null(starts) && !(is.data.frame(starts) && is.numeric(starts$p) && is.numeric(starts$loglik) &&
    all(is.finite(starts$p) & starts$p > 0 & starts$p < 1))) {
    stop_arg(paste0(name, "$starts"), "must be NULL or the table of the fit's starts (p inside (0, 1), loglik)")
  }
  cov <- fit$theta_vcov
  if (!is.null(cov) && !(is.matrix(cov) && is.numeric(cov) && nrow(cov) == ncol(cov) &&
    identical(rownames(cov), colnames(cov)) && all(rownames(cov) %in% theta_names) && all(is.finite(cov)))) {
    stop_arg(paste0(name, "$theta_vcov"), "must be NULL or a covariance matrix of ", paste(theta_names, collapse = ", "))
  }
  fit
}
