#' Settings of the fit
#'
#' Every tolerance and size the fit uses, with its default, checked in one
#' place. [dorvane_fit()] takes the result as `control` (a plain list there
#' is passed through `dorvane_control()`, so `control = list(maxit = 50)`
#' works as well).
#'
#' @param maxit Newton iterations at most.
#' @param reltol Newton stops when the predicted improvement (the Newton
#'   decrement) is below `reltol * (1 + |objective|)`.
#' @param max_step Longest Newton step, in the optimiser's coordinates
#'   (`logit p`, `log v11`, `atanh rho`, `log v22`), so a nearly flat
#'   direction cannot throw the iterate far away.
#' @param halvings Step halvings of the line search before it fails.
#' @param sufficient_decrease The line search accepts a step that gains at
#'   least this share of the gain the gradient predicts (Armijo).
#' @param flat_tol When no step improves the objective, the fit counts as
#'   converged if the predicted improvement is below `flat_tol * (1 +
#'   |objective|)` (rounding noise at the optimum), and as failed otherwise.
#' @param eigen_floor Where the Hessian is not positive definite its
#'   eigenvalues are reflected and floored at `eigen_floor` times the
#'   largest.
#' @param p_bound,rho_bound,variance_range The fit's bounds: \eqn{p} in
#'   \[`p_bound`, 1 - `p_bound`\], \eqn{|\rho| \le}{|rho| <=} `rho_bound`,
#'   and each prior variance (in standard units) between the smaller of 1
#'   and the data's variance divided by `variance_range` (and at least
#'   `variance_range^-2`) and the larger times `variance_range`.
#' @param start_floor,start_rho The moment starts floor each prior variance
#'   at `start_floor` times the noise's and clip the correlation to
#'   \[-`start_rho`, `start_rho`\].
#' @param bound_tol A parameter within `bound_tol` of its bound (in the
#'   optimiser's coordinates) is at the bound: no standard error, a warning.
#' @param starts Prior probabilities from which the fit starts, each with
#'   the moment estimate of \eqn{V} that goes with it.
#' @param subsample On more than `4 * subsample` pairs the starts are
#'   compared on an evenly spaced subsample of this many pairs.
#' @param subsample_reltol `reltol` of the runs on the subsample.
#' @param chunk_size Pairs per chunk: each chunk-length vector (128 KiB at
#'   the default) stays below glibc's mmap threshold, so the copies that
#'   `.C` makes reuse heap memory instead of faulting in fresh pages.
#'   (How often each process collects the chunks' garbage is process-wide:
#'   `options(dorvane.garbage_budget)`, see [dorvane_fit()].)
#' @param profile_step Step (in the optimiser's coordinates) of profiles
#'   and of the bracketing of interval ends for a parameter without a
#'   standard error.
#' @param profile_reltol `reltol` of the refits behind profile intervals
#'   ([confint.dorvane_fit()]), tighter than the fit's own because the
#'   interval ends are found from differences of maximised objectives.
#' @param mixture_coarse_n,mixture_refit_n The mixture prior's weights are
#'   fitted coarse to fine: the coarse grid (scales a factor 2 apart) on an
#'   evenly spaced subsample of `mixture_coarse_n` pairs, then the
#'   components that carry weight and their fine-grid neighbours on at most
#'   `mixture_refit_n` pairs (also the pairs on which weights the data do
#'   not support are dropped, and on which the noise correlation's profile
#'   is maximised when `cor` is missing); the log-likelihood is then summed
#'   over all pairs. The solver's cost grows with pairs times components,
#'   so these bound the fit's time on large data.
#' @param mixture_shape_n The normal prior's \eqn{V} fitted (with these
#'   settings) on an evenly spaced subsample of at most this many pairs
#'   gives the mixture's grid one more shape, the data's own.
#' @param mixture_cor_tol With `cor` missing, the tolerance of the search
#'   for the noise correlation's profile maximum on the first pairs (a
#'   tenth of it on the second).
#' @param mixsqp Settings of the solver of the mixture's weights and of the
#'   null's width: a list of [mixsqp::mixsqp_control_default()]'s entries,
#'   merged over the package's own (`verbose = FALSE`, `tol.svd = 0`,
#'   `normalize.rows = FALSE`: see Details) and those over mixsqp's
#'   defaults, as mixsqp merges its `control`.
#' @details The package's mixsqp settings: no low-rank approximation of
#'   the likelihood matrix (`tol.svd = 0`; its SVD cost more than the whole
#'   solve, 1.7 of 2 s on 2,000 pairs by 118 components, and these matrices
#'   are not low-rank), and no row scaling by mixsqp (its rows come scaled
#'   by their largest entries already).
#' @return A list of class `dorvane_control` with one element per argument
#'   (`mixsqp` in full, every entry of mixsqp's).
#' @seealso [dorvane_fit()]
#' @examples
#' dorvane_control(maxit = 50)
#' d <- read.csv(system.file("extdata", "pairs.csv", package = "dorvane"))
#' fit <- dorvane_fit(d, sigma = c(1, 0.3, 1.5),
#'   control = dorvane_control(reltol = 1e-10), prior = "normal")
#' @export
dorvane_control <- function(maxit = 100L, reltol = 1e-12, max_step = 4, halvings = 40L,
                            sufficient_decrease = 1e-4, flat_tol = 1e-9, eigen_floor = 1e-8,
                            p_bound = 1e-6, rho_bound = 0.999, variance_range = 1e6,
                            start_floor = 0.1, start_rho = 0.9, bound_tol = 1e-6, starts = c(0.05, 0.2, 0.5, 0.9),
                            subsample = 10000L, subsample_reltol = 1e-8,
                            chunk_size = 16000L, profile_step = 0.1, profile_reltol = 1e-13,
                            mixture_coarse_n = 5000L, mixture_refit_n = 50000L, mixture_shape_n = 20000L,
                            mixture_cor_tol = 1e-3, mixsqp = list()) {
  values <- as.list(environment())
  values$starts <- check_starts(starts, "control$starts")
  values$mixsqp <- mixsqp_settings(mixsqp)
  for (name in setdiff(names(values), c("starts", "mixsqp"))) {
    values[[name]] <- check_scalar(values[[name]], paste0("control$", name), control_kinds[[name]])
  }
  structure(values, class = "dorvane_control")
}

# What each setting must be, for check_scalar().
control_kinds <- c(
  maxit = "whole", reltol = "positive", max_step = "positive", halvings = "whole",
  sufficient_decrease = "fraction", flat_tol = "positive", eigen_floor = "fraction",
  p_bound = "fraction", rho_bound = "fraction", variance_range = "positive", start_floor = "positive",
  start_rho = "fraction", bound_tol = "positive", subsample = "whole", subsample_reltol = "positive",
  chunk_size = "whole", profile_step = "positive", profile_reltol = "positive", mixture_coarse_n = "whole",
  mixture_refit_n = "whole", mixture_shape_n = "whole", mixture_cor_tol = "positive"
)

# The package's own mixsqp settings (dorvane_control() says why).
package_mixsqp <- list(verbose = FALSE, tol.svd = 0, normalize.rows = FALSE)

# `given` over package_mixsqp over mixsqp's defaults, merged as mixsqp
# merges its control (so the solver sees the same settings either way).
mixsqp_settings <- function(given) {
  if (!is.list(given)) stop_arg("control$mixsqp", "must be a list of mixsqp's settings")
  known <- names(mixsqp::mixsqp_control_default())
  unknown <- setdiff(names(given), known)
  if (length(given) && (is.null(names(given)) || length(unknown) || any(names(given) == ""))) {
    stop_arg("control$mixsqp", "may only hold settings of mixsqp::mixsqp_control_default() (",
      paste(known, collapse = ", "), ")", if (length(unknown)) paste0(", not ", paste(unknown, collapse = ", ")))
  }
  utils::modifyList(utils::modifyList(mixsqp::mixsqp_control_default(), package_mixsqp), given, keep.null = TRUE)
}

# The fit's settings: `control` (as_control()) with dorvane_fit()'s own
# `chunk_size` and `starts` put in where given (NULL: control's).
fit_control <- function(control, chunk_size, starts) {
  control <- as_control(control)
  if (!is.null(chunk_size)) control$chunk_size <- check_whole(chunk_size, "chunk_size")
  if (!is.null(starts)) control$starts <- check_starts(starts)
  control
}

check_starts <- function(starts, name = "starts") {
  starts <- check_numeric(starts, name)
  if (!length(starts) || any(!is.finite(starts) | starts <= 0 | starts >= 1)) {
    stop_arg(name, "must be probabilities inside (0, 1)")
  }
  starts
}

# `control` as given to dorvane_fit(): a dorvane_control() result, or a
# list of some of its arguments. A dorvane_control() of an earlier version
# (a saved fit's) is completed with the settings it lacks.
as_control <- function(control) {
  known <- names(formals(dorvane_control))
  if (inherits(control, "dorvane_control")) {
    if (identical(names(control), known)) return(control)
    return(do.call(dorvane_control, unclass(control)[intersect(names(control), known)]))
  }
  if (!is.list(control)) stop_arg("control", "must be a list or a dorvane_control() result")
  if ("garbage_budget" %in% names(control)) {
    warning("control$garbage_budget is ignored: the garbage budget is process-wide, ",
      "set it with options(dorvane.garbage_budget = ", format(control$garbage_budget), ")", call. = FALSE)
    control$garbage_budget <- NULL
  }
  unknown <- setdiff(names(control), known)
  if (length(control) && (is.null(names(control)) || length(unknown) || any(names(control) == ""))) {
    stop_arg("control", "may only hold arguments of dorvane_control() (", paste(known, collapse = ", "), ")",
      if (length(unknown)) paste0(", not ", paste(unknown, collapse = ", ")))
  }
  do.call(dorvane_control, control)
}

#' @export
print.dorvane_control <- function(x, ...) {
  cat("dorvane fit settings\n")
  utils::str(unclass(x), no.list = TRUE, give.head = FALSE)
  invisible(x)
}
