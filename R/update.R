# update() for fits, and releasing the data a fit keeps on a cluster:
# the entry points of the data kept on workers (workers.R).

#' Refit with other settings
#'
#' Evaluates the fit's call again with the arguments given changed, as
#' [stats::update()] does. A fit made on a `cluster` kept its data on the
#' cluster's workers: the new fit uses them if it asks for the same
#' cluster and the same data, so nothing is sent again.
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
  if (resident_alive(object$resident) && !is.null(object$data)) {
    wire_state$offered <- list(handle = object$resident, data = c(object$data, object$se))
    on.exit(wire_state$offered <- NULL)
  }
  eval(call, parent.frame())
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
