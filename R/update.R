# update() for fits, and releasing the data a fit keeps on a cluster:
# the entry points of the data kept on workers (resident.R).

#' Refit with other settings
#'
#' Evaluates the fit's call again with the arguments given changed, as
#' [stats::update()] does. The arguments not changed take the values the
#' fit recorded (the data it kept, `sigma`, `cor`, `nullweight`, `fixed`,
#' `control`, `prior`, ...), not what the call's expressions give now: a
#' fit read back with [readRDS()] in another session refits on its own
#' data. The others (`cluster`, `cores`, `id`, and the data of a fit made
#' with `keep_data = FALSE`) are evaluated where `update()` is called. A fit made
#' on a `cluster` kept its data on the cluster's workers: the new fit uses
#' them if it asks for the same cluster and the same data, so nothing is
#' sent again.
#'
#' @param object A [dorvane_fit()] result.
#' @param ... Arguments of [dorvane_fit()] to change, e.g.
#'   `fixed = c(rho = 0)` or `nullweight = 1`.
#' @param evaluate If `FALSE`, the new call is returned instead.
#' @return The new fit (or its call).
#' @examples
#' d <- read.csv(system.file("extdata", "pairs.csv", package = "dorvane"))
#' fit <- dorvane_fit(d, sigma = c(1, 0.3, 1.5), prior = "normal")
#' anova(update(fit, fixed = c(rho = 0)), fit)
#' @importFrom stats update
#' @export
update.dorvane_fit <- function(object, ..., evaluate = TRUE) {
  call <- object$call
  if (is.null(call)) stop_arg("object", "has no call to evaluate again")
  changes <- match.call(expand.dots = FALSE)$...
  for (name in names(changes)) call[[name]] <- changes[[name]]
  if (!evaluate) return(call)
  recorded <- recorded_call(object, call, names(changes), parent.frame())
  fit <- eval(offering_call(recorded, object), recorded$env)
  if (inherits(fit, "dorvane_fit")) fit$call <- call
  fit
}

# The call with each argument that was not changed and whose value the fit
# recorded replaced by a variable of an environment that holds that value
# (whose parent is the caller's frame, for the rest), so that no value
# comes from whatever a name means where update() is called.
recorded_call <- function(object, call, changed, parent) {
  env <- new.env(parent = parent)
  values <- recorded_values(object, call)
  for (name in setdiff(intersect(names(call)[-1], names(values)), changed)) {
    symbol <- paste0(".recorded_", name)
    assign(symbol, values[[name]], envir = env)
    call[[name]] <- as.name(symbol)
  }
  # A session that has not attached the package still finds the function.
  if (identical(call[[1]], quote(dorvane_fit)) && !exists("dorvane_fit", envir = parent)) {
    call[[1]] <- quote(dorvane::dorvane_fit)
  }
  list(call = call, env = env)
}

# A call of dorvane_fit() made a call of its body, fit_with_offer(), that
# offers the new fit the data the fit keeps on its cluster (if it still
# runs): the arguments as the call gives them, the others at dorvane_fit()'s
# defaults. Any other call is left as it is.
offering_call <- function(recorded, object) {
  call <- recorded$call
  if (!resident_alive(object$resident) || is.null(object$data)) return(call)
  fun <- tryCatch(eval(call[[1]], recorded$env), error = function(e) NULL)
  if (!identical(fun, dorvane_fit)) return(call)
  call <- match.call(dorvane_fit, call)
  given <- names(call)[-1]
  defaults <- formals(dorvane_fit)
  for (name in setdiff(names(defaults), given)) {
    if (!identical(defaults[[name]], quote(expr = ))) call[name] <- list(defaults[[name]])
  }
  # The values by name in the call's environment: the caller's frame does
  # not see the package's internals, and an error's call stays short.
  assign(".fit_with_offer", fit_with_offer, envir = recorded$env)
  assign(".recorded_call", call, envir = recorded$env)
  assign(".offered", list(handle = object$resident, data = c(object$data, object$se)), envir = recorded$env)
  call[[1]] <- quote(.fit_with_offer)
  call$call <- quote(.recorded_call)
  call$cores_missing <- !"cores" %in% given
  call$offered <- quote(.offered)
  call
}

# What the fit recorded of dorvane_fit()'s arguments, by name.
recorded_values <- function(object, call) {
  per_pair <- isTRUE(object$per_pair_se)
  out <- list(nullweight = object$nullweight, control = object$control, chunk_size = object$control$chunk_size,
    prior = object$prior %||% "normal", na.action = object$na_rule %||% "na.omit",
    keep_data = !is.null(object$data), starts = object$control$starts)
  out["fixed"] <- list(object$fixed)
  out["effect_scale"] <- list(object$effect_scale)
  if (!is.matrix(object$sigma)) return(out)
  if (!per_pair) {
    out$sigma <- packed(object$sigma)
  } else if (!isTRUE(object$cor_estimated)) {
    out$cor <- object$sigma[1, 2]
  }
  if (is.null(object$data)) return(out)
  frame <- object$frame
  if (is.data.frame(frame) || is.matrix(frame)) {
    out$w1 <- frame
  } else if (per_pair && is.list(frame)) {
    out[c("w1", "w2", "se1", "se2")] <- frame[c("b1", "b2", "se1", "se2")]
  } else if (!per_pair) {
    # The pairs given as vectors (or a list of two in `w1`), with NA where
    # the fit left pairs out.
    omitted <- object$na.action
    rows <- if (length(omitted)) pad_index(structure(omitted, class = "exclude"), length(object$data$w1))
    out$w1 <- if (is.null(rows)) object$data$w1 else object$data$w1[rows]
    out$w2 <- if (is.null(rows)) object$data$w2 else object$data$w2[rows]
    if (!"w2" %in% names(call)) {
      out$w1 <- stats::setNames(list(out$w1, out$w2), fit_coordinates(object))
      out$w2 <- NULL
    }
  }
  out
}

#' Release the data a fit keeps on a cluster's workers
#'
#' A fit made on a `cluster` keeps its share of the data on each worker,
#' so that [confint()], [profile()] and [update()] send nothing again
#' (see "Workers" in [dorvane_fit()]). The shares are dropped when the
#' last copy of the fit is garbage collected (at the next call on that
#' cluster); `dorvane_release()` drops them now. The fit itself keeps its
#' own copy of the data and works on it in this process from then on.
#'
#' @param fit A [dorvane_fit()] result.
#' @return `TRUE` (invisibly) if there were data to release.
#' @examples
#' \donttest{
#' cl <- dorvane_cluster(2)
#' d <- read.csv(system.file("extdata", "pairs.csv", package = "dorvane"))
#' fit <- dorvane_fit(d, sigma = c(1, 0.3, 1.5), prior = "normal", cluster = cl)
#' confint(fit, "rho") # on the data already on the workers
#' dorvane_release(fit)
#' parallel::stopCluster(cl)
#' }
#' @export
dorvane_release <- function(fit) {
  check_given("fit")
  if (!inherits(fit, "dorvane_fit")) stop_arg("fit", "must be a dorvane_fit object")
  release_resident(fit$resident)
}
