# The mixture prior as a prior family: theta ~ pi0 delta_0 +
# sum_k pi_k N(0, U_k) over a grid of shapes and scales (mixture-grid.R),
# with its likelihood (mixture-likelihood.R), weights (mixture-weights.R),
# posterior (mixture-posterior.R), fit (mixture-fit.R) and noise
# correlation (noise-cor.R). This file is what the rest of the package
# sees of it.

# The fit's fields. settings$se holds the standard errors (NULL with one
# sigma), settings$cor_missing whether the correlation is to be
# estimated, settings$effect_scale the model of per-pair standard errors.
mixture_family_fit <- function(d, sigma, settings) {
  if (length(settings$fixed)) stop_arg("fixed", "does not apply to the mixture prior (its weights are all estimated)")
  scale_model <- if (identical(settings$effect_scale, "z")) "z" else "effect"
  r <- packed_cor(sigma)
  md <- check_mixture_range(mixture_view(d, sigma, settings$se, r, scale_model))
  control <- settings$control
  keep <- !isFALSE(settings$keep_data)
  # The passes over all the pairs run on the workers, if any.
  md <- mixture_attach_workers(md, d, sigma, settings$se, scale_model, settings$workers, control$chunk_size, keep)
  if (!is.null(md$workers)) on.exit(md$workers$close(), add = TRUE)
  md$effect_sd_max <- mixture_effect_sd_max(md, control$chunk_size)
  m <- fit_mixture_data(md, isTRUE(settings$cor_missing), scale_model, settings$nullweight, control)
  handle <- md$workers$handle
  components <- m$components
  components$weight <- m$weights
  s <- if (is.null(settings$se)) sqrt(sigma[c(1, 3)]) else c(1, 1)
  fields <- list(
    coefficients = mixture_shares(components, settings$coordinates),
    components = components,
    ref = md$ref,
    cor = m$cor,
    cor_estimated = m$cor_estimated,
    # The noise as given unless its correlation was estimated (rebuilt
    # from the correlation it would differ in the last bit).
    noise_sigma = if (m$cor_estimated) c(s[1] * s[1], m$cor * s[1] * s[2], s[2] * s[2]),
    loglik = m$loglik,
    penalized_loglik = m$penalized_loglik,
    nullweight = m$nullweight,
    fixed = NULL,
    df = mixture_df(components) - m$given,
    convergence = if (grepl("converged", m$status)) 0L else 1L,
    message = m$status,
    grid_size = m$grid_size,
    fitted_on = m$fitted_on,
    null_loglik = m$null_loglik,
    diagnostics = mixture_diagnostics(m, nrow(components) - 1L - m$given)
  )
  # Data sent to a cluster stay on its workers for update() and the
  # discovery lists.
  if (keep && !is.null(handle) && !handle$own) fields$resident <- handle
  fields
}

# The noise correlation of z-scores `d` with standard errors `se` (or of
# pairs with noise `sigma`) by the mixture's profile likelihood
# (noise-cor.R), for a family that does not estimate it itself and for
# the check of a given one: the effects on their own scale, in this
# process. The pilot is the estimate's first stage on an evenly spaced
# subsample of control$mixture_refit_n pairs.
mixture_noise_cor <- function(d, se, settings, sigma = c(1, 0, 1), pilot = FALSE) {
  if (!pilot) return(estimate_noise_cor(mixture_view(d, sigma, se, 0), settings$nullweight, settings$control))
  rows <- even_subsample(length(d$w1), settings$control$mixture_refit_n)
  sub_se <- if (!is.null(se)) list(se1 = se$se1[rows], se2 = se$se2[rows])
  md <- mixture_view(list(w1 = d$w1[rows], w2 = d$w2[rows]), sigma, sub_se, 0)
  pilot_noise_cor(md, settings$nullweight, settings$control)
}

# What a mixture fit warns about. No evidence of signal: no weight off the
# null, or by BIC the fit's gain over pure noise does not pay for its
# weights (`df` of them), the rule that chose them (mixture-form.R).
mixture_diagnostics <- function(m, df) {
  out <- character(0)
  if (!grepl("converged", m$status)) out <- c(out, paste0("the mixture's weights did not converge: ", m$status))
  gain <- 2 * (m$loglik - m$null_loglik)
  test <- "dorvane_signal_test() on a fit with prior = \"normal\" tests for signal"
  if (df == 0L) {
    out <- c(out, paste0("the data show no evidence of signal: the mixture puts all its weight on the null, ",
      "so no pair is called signal; ", test))
  } else if (gain < df * log(m$data$n)) {
    out <- c(out, sprintf(paste0(
      "the data show no evidence of signal: twice the log-likelihood's gain over pure noise is %.2f, ",
      "not more than BIC's price of the %d weights that carry signal (log n = %.2f each), so no pair ",
      "should be called signal; %s"
    ), max(gain, 0), df, log(m$data$n), test))
  }
  out
}

# The shares of all pairs: p (signal), only in the first coordinate,
# only in the second (named by the coordinates: only_w1, only_beta_liver),
# shared (any component with variance in both, the data's own shape
# included), by component_class().
mixture_shares <- function(components, coordinates = c("w1", "w2")) {
  w <- components$weight
  kind <- component_class(components)
  shares <- c(p = sum(w[kind != "null"]), sum(w[kind == "only1"]), sum(w[kind == "only2"]),
    shared = sum(w[kind == "shared"]))
  names(shares)[2:3] <- paste0("only_", coordinates %||% c("w1", "w2"))
  shares
}

# The shared share by the shapes' correlation.
mixture_shared_by_rho <- function(components) {
  shared <- components[component_class(components) == "shared", ]
  if (!nrow(shared)) return(stats::setNames(double(0), character(0)))
  tapply(shared$weight, sprintf("%.2f", shared$rho), sum)
}

# The components that carry weight, in the data's units (the effects' own
# units; z units for the z model): the sds of the two coordinates, the
# correlation and the weight.
mixture_component_table <- function(fit) {
  comp <- fit$components
  ref <- fit$ref
  data.frame(kind = comp$kind, sd1 = sqrt(comp$u11) * ref[1], sd2 = sqrt(comp$u22) * ref[2],
    rho = comp$rho, weight = comp$weight)
}

mixture_posterior_model <- function(fit) {
  comp <- fit$components
  list(components = comp, weights = comp$weight, sigma = packed(fit$sigma), ref = fit$ref,
    scale_model = if (identical(fit$effect_scale, "z")) "z" else "effect", cor = fit$cor)
}

# The columns for pairs (w1, w2): the data's units with one sigma, z units
# with per-pair standard errors `se` (list(se1, se2), the chunk's rows).
mixture_family_chunk <- function(w1, w2, model, se = NULL) {
  md <- mixture_chunk_view(w1, w2, model, se)
  part <- mixture_posterior_chunk(md, model$components, model$weights, unit = effect_units(md, se))
  unit <- if (is.null(se)) md$ref else c(1, 1)
  part$mean1 <- part$mean1 * unit[1]
  part$sd1 <- part$sd1 * unit[1]
  part$mean2 <- part$mean2 * unit[2]
  part$sd2 <- part$sd2 * unit[2]
  part
}

# The chunk's pairs in the mixture's view, with the fit's reference
# scales (not the new data's medians) for per-pair standard errors.
mixture_chunk_view <- function(w1, w2, model, se) {
  mixture_view(list(w1 = w1, w2 = w2), model$sigma, se, model$cor, model$scale_model, model$ref)
}

# Data units per z unit of the chunk: the effects' own units.
effect_units <- function(md, se) if (is.null(se)) md$ref else list(se$se1, se$se2)

# The posterior of each pair as a mixture of bivariate normals, in the
# effects' own units (see mixture_posterior_parts()).
mixture_family_parts <- function(w1, w2, model, se = NULL) {
  md <- mixture_chunk_view(w1, w2, model, se)
  in_effect_units(mixture_posterior_parts(md, model$components, model$weights), effect_units(md, se))
}

# lfdr alone, for the discovery lists: no means, sds or sign rates.
mixture_family_lfdr <- function(w1, w2, model, se = NULL) {
  mixture_lfdr(mixture_chunk_view(w1, w2, model, se), model$components, model$weights)
}

# Some local rates alone (lfsr1, lfsr2, lfsr_diff, lfdr_only1, ...), for
# the discovery lists' pools: only their own work.
mixture_family_rates <- function(w1, w2, model, se = NULL, columns) {
  md <- mixture_chunk_view(w1, w2, model, se)
  mixture_posterior_chunk(md, model$components, model$weights, effect_units(md, se), columns)
}

# B copies of the fit with its weights drawn from their sampling
# distribution (mixture_weights_bootstrap()), on the pairs the fit solved
# for them (its evenly spaced subsample on more than mixture_refit_n
# pairs); a reason instead if the fit kept no data.
mixture_prior_replicates <- function(fit, B) {
  if (is.null(fit$data)) {
    return(paste("the mixture prior's weights are resampled from the fit's data, which it did not keep",
      "(refit with keep_data = TRUE)"))
  }
  rows <- even_subsample(length(fit$data$w1), fit$control$mixture_refit_n)
  se <- if (!is.null(fit$se)) lapply(fit$se, `[`, rows)
  md <- mixture_chunk_view(fit$data$w1[rows], fit$data$w2[rows], mixture_posterior_model(fit), se)
  w <- mixture_weights_bootstrap(md, fit$components, fit$components$weight, fit$nullweight, B, fit$control$mixsqp)
  lapply(seq_len(B), function(b) {
    fit$components$weight <- w[b, ]
    fit$coefficients <- mixture_shares(fit$components, fit$coordinates)
    fit
  })
}

mixture_scale_text <- function(fit) {
  switch(fit$effect_scale %||% "common",
    own = "effects on their own scale, per-pair noise diag(se) R diag(se)",
    z = "effects on the z scale (theta / se), noise R for every pair",
    common = "one noise covariance for all pairs")
}

# The shares of all pairs, in words, with the coordinates' names.
mixture_print_coef <- function(fit, digits = 4L) format(signif(shares_in_words(fit$coefficients,
  fit_coordinates(fit)), digits))

shares_in_words <- function(coefficients, coords) {
  shares <- c(1 - coefficients[[1]], coefficients[-1])
  stats::setNames(shares, c("no effect", paste("only", coords[1]), paste("only", coords[2]), "both"))
}

mixture_convergence_text <- function(fit, digits = 4L) {
  k <- nrow(fit$components) - 1L
  sprintf("a prior of the point mass at zero and %d normal component%s, kept from %d (%s)", k,
    if (k == 1L) "" else "s", fit$grid_size,
    if (fit$convergence == 0L) "converged" else paste("NOT converged:", fit$message))
}

# The weights that carry signal, plus the three parameters of the data's
# shape when components of that shape carry weight (it was estimated),
# unless it is a single-coordinate shape, which the grid has anyway. (The
# fit subtracts the weights Laplace's rule alone gives: mixture-fit.R.)
mixture_df <- function(components) {
  nrow(components) - 1L + 3L * any(components$kind == "data" & component_class(components) == "shared")
}

mixture_summary_table <- function(fit) cbind(Estimate = fit$coefficients)

mixture_print_summary <- function(x, digits = 4L) {
  d <- x$details
  cat("Mixture prior (", mixture_scale_text(d), "): shares of all pairs by their effects\n", sep = "")
  print(to_digits(shares_in_words(x$coefficients[, 1], d$coordinates %||% c("w1", "w2")), digits), quote = FALSE,
    right = TRUE)
  if (length(d$shared_by_rho)) {
    cat("\nShared effects by the correlation of their shape:\n")
    print(to_digits(d$shared_by_rho, digits), quote = FALSE, right = TRUE)
  }
  cat("\nComponents that carry weight (sds in the effects' units):\n")
  print(each_to_digits(d$components, digits), row.names = FALSE)
}

# Numbers each to `digits` significant digits, as text (names kept):
# print() and format() would give them all the decimals the smallest
# needs (0.6140 above 0.0372).
to_digits <- function(x, digits) ifelse(is.na(x), "NA", formatC(signif(x, digits), digits = digits, format = "fg"))

# The same for each number column of a table.
each_to_digits <- function(table, digits) {
  numeric <- vapply(table, is.numeric, NA)
  table[numeric] <- lapply(table[numeric], to_digits, digits = digits)
  table
}

# The ellipses on the plot's axes: the noise, and the heaviest component
# of each kind (a rank-one shape is a segment), coloured by the plot as
# that class of effect. With per-pair standard
# errors the axes are z-scores and a component is drawn for a pair whose
# standard errors are the reference ones (the medians).
mixture_ellipses <- function(fit) {
  comp <- fit$components
  unit <- if (isTRUE(fit$per_pair_se)) c(1, 1) else fit$ref
  kinds <- component_class(comp)
  heaviest <- vapply(c(only1 = "only1", only2 = "only2", shared = "shared"), function(k) {
    at <- which(kinds == k)
    if (length(at)) at[which.max(comp$weight[at])] else NA_integer_
  }, 1L)
  heaviest <- heaviest[!is.na(heaviest)]
  coords <- fit_coordinates(fit)
  kind_label <- c(only1 = paste("only", coords[1]), only2 = paste("only", coords[2]), shared = "shared")
  at_ref <- if (identical(fit$effect_scale, "own")) " at median se" else ""
  parts <- lapply(names(heaviest), function(k) {
    i <- heaviest[[k]]
    m <- matrix(c(comp$u11[i], comp$u12[i], comp$u12[i], comp$u22[i]), 2) * (unit %o% unit)
    list(m = m, class = k, lty = 1,
      label = sprintf("%s%s (weight %.2g)", kind_label[[k]], at_ref, comp$weight[i]))
  })
  c(parts, list(list(m = fit$sigma, col = "grey25", lty = 2,
    label = if (isTRUE(fit$per_pair_se)) "noise of z" else "noise Sigma")))
}

# n pairs from the fitted mixture with its noise. For estimates with
# standard errors the pairs are z-scores, as the fit's data: effects on
# their own scale are divided by the fit's standard errors (kept with the
# data), or by the reference scale if the fit kept none.
mixture_simulate <- function(fit, n) {
  comp <- mixture_component_table(fit)
  k <- sample.int(nrow(comp), n, TRUE, comp$weight)
  z1 <- stats::rnorm(n)
  z2 <- stats::rnorm(n)
  rho <- ifelse(is.na(comp$rho), 0, comp$rho)[k]
  theta1 <- comp$sd1[k] * z1
  theta2 <- comp$sd2[k] * (rho * z1 + sqrt(pmax(0, 1 - rho * rho)) * z2)
  if (identical(fit$effect_scale, "own")) {
    se <- if (length(fit$se$se1) == n) fit$se else list(se1 = fit$ref[1], se2 = fit$ref[2])
    theta1 <- theta1 / se$se1
    theta2 <- theta2 / se$se2
  }
  s <- packed(fit$sigma)
  e1 <- stats::rnorm(n) * sqrt(s[1])
  r <- packed_cor(s)
  e2 <- sqrt(s[3]) * (r * e1 / sqrt(s[1]) + sqrt(1 - r * r) * stats::rnorm(n))
  data.frame(w1 = theta1 + e1, w2 = theta2 + e2, signal = comp$kind[k] != "null", theta1 = theta1, theta2 = theta2)
}

check_mixture_fit <- function(fit, name) {
  comp <- fit$components
  cols <- c("kind", "u11", "u12", "u22", "det_u", "weight")
  if (!is.data.frame(comp) || !all(cols %in% names(comp)) || !nrow(comp) || comp$kind[1] != "null") {
    stop_arg(paste0(name, "$components"), "must be the mixture's component table (the null first)")
  }
  num <- unlist(comp[c("u11", "u22", "det_u", "weight")])
  if (!is.numeric(num) || !is.numeric(comp$u12) || !all(is.finite(num)) || any(num < 0) ||
    !all(is.finite(comp$u12)) || abs(sum(comp$weight) - 1) > 1e-8) {
    stop_arg(paste0(name, "$components"), "must hold finite covariances and weights summing to 1")
  }
  check_mixture_components(comp, paste0(name, "$components"))
  shares <- fit$coefficients
  # The single-coordinate shares are named by the coordinates (only_w1).
  if (!is.numeric(shares) || length(shares) != 4L || !identical(names(shares)[c(1, 4)], c("p", "shared")) ||
    !all(startsWith(names(shares)[2:3], "only_")) || any(abs(shares - mixture_shares(comp)) > 1e-8)) {
    stop_arg(paste0(name, "$coefficients"), "must be the shares of `", name, "$components`' weights ",
      "(p, only_ each coordinate, shared); a fit's prior changes by refitting, not by editing its fields")
  }
  fit$ref <- check_finite(fit$ref, paste0(name, "$ref"), 2L)
  if (any(fit$ref <= 0)) stop_arg(paste0(name, "$ref"), "must be positive")
  fit$cor <- check_correlation(fit$cor, paste0(name, "$cor"))
  fit
}

# Each component a covariance: a kind the grid makes, positive
# semi-definite (det_u its determinant, which the posterior divides by and
# does not recompute), the null without variance.
check_mixture_components <- function(comp, name) {
  kinds <- c("null", "w1", "w2", "shared", "data")
  unknown <- which(!comp$kind %in% kinds)
  if (length(unknown)) {
    stop_arg(name, "has a component of unknown kind (row ", unknown[1], ": ", format(comp$kind[unknown[1]]),
      "); the kinds are ", paste(kinds, collapse = ", "))
  }
  det <- comp$u11 * comp$u22 - comp$u12 * comp$u12
  bad <- which(abs(det - comp$det_u) > 1e-8 * comp$u11 * comp$u22 | det < -1e-8 * comp$u11 * comp$u22 |
    (comp$kind == "null" & comp$u11 + comp$u22 > 0) | (comp$kind == "w1" & comp$u22 > 0) |
    (comp$kind == "w2" & comp$u11 > 0))
  if (length(bad)) {
    k <- bad[1]
    stop_arg(name, "has a component that is not a ", comp$kind[k], " covariance (row ", k, ": u11 ",
      format(comp$u11[k]), ", u12 ", format(comp$u12[k]), ", u22 ", format(comp$u22[k]), ", det_u ",
      format(comp$det_u[k]), "): each must be positive semi-definite with det_u = u11 u22 - u12^2")
  }
  invisible(comp)
}

mixture_summary_details <- function(fit) {
  coords <- fit_coordinates(fit)
  components <- mixture_component_table(fit)
  # A single-coordinate shape named by its coordinate, as the shares are.
  components$kind <- ifelse(components$kind == "w1", coords[1], ifelse(components$kind == "w2", coords[2],
    components$kind))
  list(components = components, shared_by_rho = mixture_shared_by_rho(fit$components),
    coordinates = coords,
    cor = fit$cor, cor_estimated = fit$cor_estimated, effect_scale = fit$effect_scale)
}

register_prior("mixture", list(
  fit = mixture_family_fit,
  default_effect_scale = "own",
  effect_scales = c("own", "z"),
  estimates_cor = TRUE,
  noise_cor = mixture_noise_cor,
  check = check_mixture_fit,
  posterior_model = mixture_posterior_model,
  posterior_chunk = mixture_family_chunk,
  # The compiled chunk's 17 columns, the view's z-scores and scales and
  # the four columns scaled to the data's units (counted from the code).
  posterior_garbage = function(model) 25,
  lfdr_chunk = mixture_family_lfdr,
  rates_chunk = mixture_family_rates,
  posterior_parts = mixture_family_parts,
  prior_replicates = mixture_prior_replicates,
  print_coef = mixture_print_coef,
  convergence_text = mixture_convergence_text,
  summary_table = mixture_summary_table,
  summary_details = mixture_summary_details,
  print_summary = mixture_print_summary,
  ellipses = mixture_ellipses,
  simulate = mixture_simulate,
  methods = character(0)
))
