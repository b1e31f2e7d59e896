# Prior families: the unit of the R side.
#
# The model is (1 - p) N(0, Sigma) + p G, with G a prior family's signal
# distribution convolved with the noise. Everything that depends on the
# family's form goes through the family object; everything else (reading
# the data and its ids, the noise, the fit object's common fields, the
# posterior table's chunks, error rates and ids, the methods) is shared.
# A new family is one file that builds the object below and calls
# register_prior() once, at the top level of that file:
#
#   register_prior("name", list(
#     fit = function(d, sigma, settings),
#         the family's fields of the fit object (see new_fit()), from the
#         pairs d = list(w1, w2) and the noise sigma (packed), both as
#         given (for estimates with standard errors: the z-scores and
#         their noise correlation matrix); settings = list(nullweight,
#         fixed, workers, control, se, effect_scale, cor_missing,
#         coordinates: the names its messages give the two), checked
#         except `fixed`, which the family checks (a family without fixed
#         parameters refuses a non-empty one); control is a
#         dorvane_control() (its starts, chunk_size, ...); se is NULL or
#         list(se1, se2), one per pair; effect_scale "own" or "z" for
#         estimates with standard errors (NULL otherwise); cor_missing
#         whether the family is to estimate the noise correlation (only
#         for a family whose estimates_cor is TRUE; the others get
#         noise_cor()'s estimate in sigma). A family that changes the
#         noise returns it as noise_sigma (packed).
#         Required fields: coefficients (named), loglik (in the data's
#         units), nullweight, fixed, convergence (0 when converged),
#         message, diagnostics (warnings, raised by dorvane_fit()).
#     default_effect_scale = "z", effect_scales = "z",
#         for estimates with standard errors: the effect scale the family
#         takes when none is given and those it can fit ("own", "z"; see
#         ?dorvane_fit); the others are refused naming the argument.
#     estimates_cor = FALSE,
#         whether the family's fit estimates the noise correlation of
#         estimates with standard errors itself (jointly with its prior;
#         then the empirical null's correlation is estimated too).
#     noise_cor = function(d, se, settings, sigma = c(1, 0, 1), pilot = FALSE),
#         the noise correlation of z-scores d with standard errors se (or
#         of pairs d with noise sigma, se NULL; settings as for fit): for a
#         family that does not estimate it, when `cor` is not given (a
#         family without one requires `cor`), and for the checked null's
#         check of a given one (pilot = TRUE: a cheap first estimate on a
#         subsample). A family may take another's through the registry
#         (prior_family(name)).
#     check = function(fit, name),
#         the fit with the family's fields validated (check_fit() calls it
#         after the shared fields), so forged fits fail before the routines.
#     posterior_model = function(fit),
#         what posterior_chunk() needs, computed once per table.
#     posterior_chunk = function(w1, w2, model, se),
#         a named list with the columns posterior_columns for the pairs
#         (w1, w2), in the data's units (z units for estimates with
#         standard errors, whose se = list(se1, se2) of the chunk's pairs
#         comes along; NULL otherwise): prob, odds, mean1, mean2, lfdr,
#         sd1, sd2, lfsr1, lfsr2, and if it can the class columns
#         (prob_null, prob_only1, prob_only2, prob_shared, lfdr_only1,
#         lfdr_only2) and the difference's (mean_diff, lfsr_diff, in the
#         effects' own units); those it leaves out are NA. Error rates,
#         effect scale and ids are added by the shared code.
#     posterior_parts = function(w1, w2, model, se),
#         optional: each pair's posterior as a mixture of bivariate
#         normals in the effects' own units (list(weight, mean1, mean2,
#         var1, var2, cov12), pairs by components; a zero variance is a
#         point mass), for credible intervals and posterior draws.
#     prior_replicates = function(fit, B),
#         optional: B copies of the fit whose prior is drawn from the
#         sampling distribution of its estimate (posterior_parts() reads
#         them as it reads the fit), for summaries whose interval includes
#         the prior's estimation error; or one line saying why it cannot
#         (dorvane_sharing() then warns and keeps the fitted prior).
#     lfdr_chunk = function(w1, w2, model, se),
#         optional: posterior_chunk()'s lfdr alone, with the same bits, if
#         the family can compute it for less (dorvane_discoveries() needs
#         it for every pair and the other columns for few).
#     rates_chunk = function(w1, w2, model, se, columns),
#         optional: posterior_chunk()'s local rates `columns` alone (of
#         lfsr1, lfsr2, lfsr_diff, lfdr_only1, lfdr_only2), with the same
#         bits, if the family can compute them for less (the s-values of
#         a discovery list need them for many pairs).
#     posterior_garbage = function(model),
#         how many chunk-length vectors one posterior_chunk() call
#         allocates (measured with bench::bench_memory()): the chunk loop
#         collects its garbage by this count (collect_garbage()).
#     print_coef = function(fit, digits), the estimates as print() shows
#                                       them, to `digits` significant digits,
#     convergence_text = function(fit), one line on how the fit ended,
#     summary_table = function(fit),    the coefficient table of summary(),
#     summary_details = function(fit),  anything else print_summary() shows
#                                       (kept as the summary's `details`),
#     print_summary = function(x, digits), prints the family's part of a
#                                       summary (the table and its prior),
#     plot_title = function(fit), ellipses = function(fit),
#         the plot's title and its ellipses, a list of list(m, col, lty,
#         label) with m a 2 x 2 covariance on the plot's axes (the z scale
#         for estimates with standard errors); `class` ("only1", "only2",
#         "shared") in place of `col` colours it as the plots colour that
#         kind of effect,
#     simulate = function(fit, n), n pairs from the fitted model
#         (columns w1, w2, signal, theta1, theta2), for simulate(),
#     methods = c("vcov", "confint", "profile", "anova", "signal_test"),
#         the inference methods that apply; the others refuse such fits
#         with an error that names the family (require_method()).
#   ))
#
# Only `fit` and `posterior_chunk` are required; register_prior() fills
# in the rest from default_family (the z model only, `cor` required with
# standard errors, plain printing, no summary table beyond the estimates,
# ellipses of fit$vprior when there is one, no simulation, no inference
# methods).

prior_registry <- new.env(parent = emptyenv())

register_prior <- function(name, family) {
  stopifnot(is.character(name), length(name) == 1L, is.function(family$fit), is.function(family$posterior_chunk))
  unknown <- setdiff(names(family), names(default_family))
  if (length(unknown)) stop("prior family ", name, " has unknown elements: ", paste(unknown, collapse = ", "))
  family <- utils::modifyList(default_family, family)
  family$name <- name
  assign(name, family, envir = prior_registry)
  invisible(family)
}

default_family <- list(
  fit = NULL,
  default_effect_scale = "z",
  effect_scales = "z",
  estimates_cor = FALSE,
  noise_cor = NULL,
  check = function(fit, name) fit,
  posterior_model = function(fit) fit,
  posterior_chunk = NULL,
  lfdr_chunk = NULL,
  rates_chunk = NULL,
  posterior_parts = NULL,
  prior_replicates = NULL,
  posterior_garbage = function(model) 40,
  print_coef = function(fit, digits = 5L) format(coef(fit), digits = digits),
  convergence_text = function(fit) if (fit$convergence == 0L) "converged" else paste("NOT converged:", fit$message),
  summary_table = function(fit) cbind(Estimate = coef(fit)),
  summary_details = function(fit) NULL,
  print_summary = function(x, digits = 5L) {
    cat("Prior:\n")
    print(signif(x$coefficients, digits))
  },
  plot_title = function(fit) paste0("dorvane fit (", fit$prior, " prior)"),
  ellipses = function(fit) {
    if (is.null(fit$vprior)) return(list())
    list(list(m = fit$vprior, col = "#D55E00", lty = 1, label = "signal prior V"))
  },
  simulate = NULL,
  methods = character(0)
)

# The family of a name given to dorvane_fit().
prior_family <- function(name, arg = "prior") {
  if (!is.character(name) || length(name) != 1L || is.na(name) || !nzchar(name) ||
    !exists(name, envir = prior_registry, inherits = FALSE)) {
    stop_arg(arg, "must be one of ", paste0("\"", sort(ls(prior_registry)), "\"", collapse = ", "))
  }
  get(name, envir = prior_registry, inherits = FALSE)
}

# The family of a fit; fits made before families were recorded are of the
# normal prior.
fit_family <- function(fit) prior_family(fit$prior %||% "normal", "fit$prior")

# Stops unless the fit's family supports `method`.
require_method <- function(fit, method, name = "object") {
  family <- fit_family(fit)
  if (!method %in% family$methods) {
    stop_arg(name, "is a fit with the ", family$name, " prior, for which ", method,
      "() does not apply", if (length(family$methods)) paste0(" (it has ", paste(family$methods, collapse = ", "), ")"))
  }
  invisible(family)
}
