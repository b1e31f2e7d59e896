# The vocabulary of the normal prior: its parameters, the optimiser's
# coordinates theta and the transforms between them (with their Jacobian),
# the bounds of the fit, and the units object that converts data,
# parameters and V between the data's units and the standard units the fit
# works in. Everything below that needs one of these facts reads it here.

parameter_names <- c("p", "v11", "rho", "v22")

# Per parameter: theta's name, the map to theta and back, and d par / d
# theta. A new transform is a new row.
parameter_transforms <- list(
  p = list(theta = "logit(p)", to_theta = stats::qlogis, from_theta = stats::plogis,
    jacobian = function(x) x * (1 - x)),
  v11 = list(theta = "log(v11)", to_theta = log, from_theta = exp, jacobian = function(x) x),
  rho = list(theta = "atanh(rho)", to_theta = atanh, from_theta = tanh, jacobian = function(x) 1 - x * x),
  v22 = list(theta = "log(v22)", to_theta = log, from_theta = exp, jacobian = function(x) x)
)

theta_names <- vapply(parameter_transforms, `[[`, "", "theta", USE.NAMES = FALSE)

# Each transform applied to its entry of x.
apply_transforms <- function(x, what) {
  c(
    parameter_transforms[[1]][[what]](x[1]), parameter_transforms[[2]][[what]](x[2]),
    parameter_transforms[[3]][[what]](x[3]), parameter_transforms[[4]][[what]](x[4])
  )
}

theta_to_par <- function(theta) apply_transforms(theta, "from_theta")

par_to_theta <- function(par) apply_transforms(par, "to_theta")

# d par / d theta, elementwise.
par_jacobian <- function(par) apply_transforms(par, "jacobian")

# Theta entry k (values on a grid, in standard units) to parameter k in
# the data's units.
theta_to_natural <- function(theta, k, units) {
  parameter_transforms[[k]]$from_theta(theta) * units$par_factor[k]
}

# The fit works in standard units: each coordinate divided by its noise
# standard deviation, so Sigma becomes a correlation matrix and nothing
# depends on the data's scale. The units object converts
#   "data"  a list of w1, w2,
#   "par"   (p, v11, rho, v22),
#   "v"     a packed covariance (v11, v12, v22),
# with to_standard(x, what) and from_standard(x, what); loglik_shift(n)
# is what the log-likelihood of n pairs loses from standard units to the
# data's units (the log-Jacobian of the change of units). With standard
# errors `se` per pair (list(se1, se2)) the data are the z-scores
# z = b / se, but the log-likelihood is that of the estimates b, as any
# other model of b (the mixture prior's among them) reports it: it loses
# sum(log(se1) + log(se2)) more, over the pairs `rows` (all by default).
standard_units <- function(sigma, se = NULL) {
  scale <- sqrt(sigma[c(1, 3)])
  r <- sigma[2] / scale[1] / scale[2]
  par_factor <- c(1, scale[1] * scale[1], 1, scale[2] * scale[2])
  v_factor <- c(scale[1] * scale[1], scale[1] * scale[2], scale[2] * scale[2])
  to_standard <- function(x, what) {
    switch(what,
      data = list(w1 = x$w1 / scale[1], w2 = x$w2 / scale[2]),
      par = {
        x[c(2, 4)] <- x[c(2, 4)] / par_factor[c(2, 4)]
        x
      },
      v = c(x[1] / scale[1] / scale[1], x[2] / scale[1] / scale[2], x[3] / scale[2] / scale[2])
    )
  }
  from_standard <- function(x, what) {
    switch(what,
      data = list(w1 = x$w1 * scale[1], w2 = x$w2 * scale[2]),
      par = x * par_factor,
      v = x * v_factor
    )
  }
  list(
    scale = scale, sigma = c(1, r, 1), par_factor = par_factor,
    to_standard = to_standard, from_standard = from_standard,
    loglik_shift = function(n, rows = NULL) {
      n * (log(scale[1]) + log(scale[2])) + if (!is.null(se)) estimates_log_jacobian(se, rows) else 0
    }
  )
}

estimates_log_jacobian <- function(se, rows = NULL) {
  if (!is.null(rows)) se <- lapply(se, `[`, rows)
  sum(log(se$se1) + log(se$se2))
}

# Bounds in standard units (the settings p_bound, rho_bound and
# variance_range of dorvane_control()): p in [1e-6, 1 - 1e-6], |rho| <=
# 0.999, and each prior variance between 1e-6 times the smaller of its
# noise (1) and data variances (and at least 1e-12) and 1e6 times the
# larger. `moments` are the means of z1^2, z1*z2, z2^2.
parameter_box <- function(moments, control) {
  m1 <- moments[1]
  m2 <- moments[3]
  p <- control$p_bound
  rho <- control$rho_bound
  range <- control$variance_range
  lo <- c(p, (1 / range) * min(1, m1), -rho, (1 / range) * min(1, m2))
  hi <- c(1 - p, range * max(1, m1), rho, range * max(1, m2))
  lo[c(2, 4)] <- pmax(lo[c(2, 4)], 1 / (range * range))
  list(lower = par_to_theta(lo), upper = par_to_theta(hi))
}

# Which free parameters ended at the lower and at the upper bound of the
# box (in theta), within the control's bound_tol.
at_bounds <- function(theta, model) {
  tol <- model$control$bound_tol
  list(lower = model$free & theta <= model$box$lower + tol, upper = model$free & theta >= model$box$upper - tol)
}

# Which estimates have a standard error: free and off their bounds.
estimable <- function(theta, model) {
  at <- at_bounds(theta, model)
  model$free & !at$lower & !at$upper
}
