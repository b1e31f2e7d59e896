# The fit object: one constructor and one validator.
#
# A dorvane_fit is a list of class "dorvane_fit" with the fields its prior
# family supplies (see prior-family.R: coefficients, loglik, nullweight,
# fixed, convergence, message, diagnostics, and whatever else the family
# needs) and these, written here only:
#   prior        the family's name,
#   sigma        the noise covariance as a 2 x 2 matrix (for per-pair
#                standard errors, that of the z-scores),
#   n            the number of pairs,
#   control      the dorvane_control() settings of the fit (the one home
#                of its chunk size and starts),
#   call         the call,
#   per_pair_se  whether the fit was made from estimates with standard
#                errors,
#   coordinates  the names of the two coordinates, character(2),
#   columns      (if the fit named the columns of `data`) those names by
#                role, c(w1 = , w2 = , se1 = , se2 = ), for new data,
#   na.action    the pairs left out for missing values, as lm() keeps
#                them (see drop_missing()), NULL if none,
#   na_rule      "na.omit", "na.exclude" or "na.fail", which new data follow,
#   data, se, ids, frame  if the data were kept: the pairs (or z-scores),
#                the standard errors, the ids (see pair_ids()) and the
#                table or vectors given, every input row (see input_frame()).

new_fit <- function(fields, prior, input, n, control, call, keep_data = TRUE) {
  fit <- c(fields, list(
    prior = prior, sigma = packed_matrix(input$sigma), n = n, control = control,
    call = call, per_pair_se = !is.null(input$se),
    coordinates = input$coordinates %||% c("w1", "w2"), na.action = input$na_action,
    na_rule = input$na_rule %||% "na.omit"
  ))
  if (!is.null(input$columns)) fit$columns <- input$columns
  if (keep_data) {
    fit$data <- input$d
    fit$se <- input$se
    fit$ids <- input$ids
    fit$frame <- input$frame
  }
  structure(fit, class = "dorvane_fit")
}

# A fit's fields go to the compiled routines (posterior, predict, plot,
# summary), so a fit that was modified or made by hand is checked like any
# other input before they do. Returns the fit with those fields as doubles
# and the defaults of fits that lack a field filled in (made before the
# field existed): the normal prior, default settings, nullweight 1 (no
# penalty).
check_fit <- function(fit, name = "fit") {
  if (!inherits(fit, "dorvane_fit")) stop_arg(name, "must be a dorvane_fit object")
  family <- fit_family(fit)
  fit$prior <- family$name
  if (!is.matrix(fit$sigma)) stop_arg(paste0(name, "$sigma"), "must be a 2 x 2 matrix")
  check_covariance(fit$sigma, paste0(name, "$sigma"), for_module = FALSE)
  storage.mode(fit$sigma) <- "double"
  # The posterior takes the noise correlation from `cor` (per-pair
  # standard errors) or from `sigma`: the two must be one noise.
  if (!is.null(fit$cor)) {
    fit$cor <- check_correlation(fit$cor, paste0(name, "$cor"))
    if (abs(fit$cor - packed_cor(packed(fit$sigma))) > 1e-12) {
      stop_arg(paste0(name, "$cor"), "(", format(fit$cor), ") is not the correlation of `", name, "$sigma` (",
        format(packed_cor(packed(fit$sigma))), "); a fit's noise changes by refitting, not by editing its fields")
    }
  }
  fit$control <- check_fit_field(fit$control %||% list(), as_control, name, "control")
  # Fits of earlier versions kept a copy of the chunk size, which won.
  if (!is.null(fit$chunk_size)) {
    fit$control$chunk_size <- check_whole(fit$chunk_size, paste0(name, "$chunk_size"))
    fit$chunk_size <- NULL
  }
  fit$nullweight <- check_fit_field(fit$nullweight %||% 1, check_nullweight, name, "nullweight")
  one_number <- function(x) check_finite(x, "", 1L)
  fit$loglik <- check_fit_field(fit$loglik, one_number, name, "loglik")
  for (field in c("penalized_loglik", "null_loglik")) {
    if (!is.null(fit[[field]])) fit[[field]] <- check_fit_field(fit[[field]], one_number, name, field)
  }
  fit$coordinates <- fit$coordinates %||% c("w1", "w2")
  if (!is.character(fit$coordinates) || length(fit$coordinates) != 2L || anyNA(fit$coordinates)) {
    stop_arg(paste0(name, "$coordinates"), "must be the names of the two coordinates, character(2)")
  }
  if (!is.null(fit$columns) && (!is.character(fit$columns) || !all(c("w1", "w2") %in% names(fit$columns)) ||
    anyNA(fit$columns))) {
    stop_arg(paste0(name, "$columns"), "must be the names of the data's columns by role (w1, w2, se1, se2)")
  }
  fit$na_rule <- check_fit_field(fit$na_rule %||% "na.omit", check_na_action, name, "na_rule")
  check_fit_na_action(fit$na.action, paste0(name, "$na.action"))
  if (!is.null(fit$data)) {
    if (!is.list(fit$data)) stop_arg(paste0(name, "$data"), "must be a list of w1 and w2")
    data <- paste0(name, "$data$")
    fit$data <- check_pair(fit$data$w1, fit$data$w2, paste0(data, "w1"), paste0(data, "w2"))
    # The fit left missing pairs out and refused others that were not finite.
    check_finite_values(fit$data$w1, paste0(data, "w1"), "pair")
    check_finite_values(fit$data$w2, paste0(data, "w2"), "pair")
  }
  family$check(fit, name)
}

# What the fit maximised, in the data's units: the log-likelihood plus the
# null-weight penalty (a fit without that field had no penalty).
maximised_objective <- function(fit) fit$penalized_loglik %||% fit$loglik

# The names of the two coordinates: fit$coordinates when the fit has them
# (the user's column names), else the arguments' names.
fit_coordinates <- function(fit) {
  given <- fit$coordinates
  if (is.character(given) && length(given) == 2L && !anyNA(given) && all(nzchar(given))) return(given)
  if (isTRUE(fit$per_pair_se)) c("b1", "b2") else c("w1", "w2")
}

# The units V and Sigma are in, as print() and summary() say them after
# "V" or "V and Sigma".
units_text <- function(fit) {
  coords <- fit_coordinates(fit)
  sprintf(if (isTRUE(fit$per_pair_se)) "on the z scale (b / se) of %s and %s" else "in the units of %s and %s",
    coords[1], coords[2])
}
