# Priors and mixture fits built by hand, for the tests (and the benches
# that compare against a known truth, which source this file): the package
# itself never builds them.

dorvane_internal <- function(name) get(name, envir = asNamespace("dorvane"))

# A normal prior given rather than fitted (the truth of a study), in the
# form posterior_table() takes: p (or c(p, v11, rho, v22)) and V, sigma
# packed.
known_prior <- function(p, vprior, sigma) {
  structure(list(prior = "normal", coefficients = p, vprior = dorvane_internal("packed_matrix")(vprior),
    sigma = dorvane_internal("packed_matrix")(sigma)), class = "dorvane_fit")
}

# The components of a normal prior with covariance v (packed, reference
# units): the null and one component. With weights c(1 - p, p) the
# mixture is the normal prior.
normal_components <- function(v) {
  sd <- sqrt(v[c(1, 3)])
  rho <- v[2] / (sd[1] * sd[2])
  data.frame(kind = c("null", "data"), rho = c(NA, rho), scale = c(0, max(sd)),
    u11 = c(0, v[1]), u12 = c(0, v[2]), u22 = c(0, v[3]),
    det_u = c(0, v[1] * v[3] * (1 - rho) * (1 + rho)))
}

# The mixture's data from estimates b1, b2 with standard errors se1, se2
# (one number each for one sigma, or one per pair) and noise correlation
# `cor` (see mixture_from_z()).
mixture_input <- function(b1, b2, se1, se2, cor, scale_model = "effect") {
  dorvane_internal("mixture_from_z")(b1 / se1, b2 / se2, se1, se2, cor, scale_model)
}

# The whole mixture fit from estimates b1, b2 with standard errors (one
# number each, or one per pair) and `cor` (NULL to estimate it), with the
# settings of a default dorvane_fit().
fit_mixture_prior <- function(b1, b2, se1, se2, cor = NULL, scale_model = "effect", nullweight = 10,
                              control = dorvane::dorvane_control()) {
  md <- mixture_input(b1, b2, se1, se2, if (is.null(cor)) 0 else cor, scale_model)
  dorvane_internal("fit_mixture_data")(md, is.null(cor), scale_model, nullweight, control)
}

# The posterior table of a mixture fit for data `md` (mixture_input()):
# means and sds in data units with one sigma, z units with per-pair
# standard errors (the effect-scale columns are added from them), in chunks
# of a default dorvane_fit().
mixture_table <- function(mfit, md = mfit$data) {
  unit <- if (md$common) as.list(md$ref) else list(1, 1)
  mixture_posterior_table(md, mfit$components, mfit$weights, unit,
    dorvane::dorvane_control()$chunk_size)
}

# The table for every pair of `md` under components `comp` with weights
# `pi`: its core columns; means and sds are multiplied by `unit` (per
# coordinate: one number each, or one per pair), e.g. the noise sds to
# give them in data units.
mixture_posterior_table <- function(md, comp, pi, unit = c(1, 1), chunk_size) {
  pick <- function(u, rows) if (length(u) > 1L) u[rows] else u
  chunk <- function(rows) {
    part <- dorvane_internal("mixture_posterior_chunk")(dorvane_internal("mixture_rows")(md, rows), comp, pi,
      columns = dorvane_internal("core_posterior_columns"))
    part$mean1 <- part$mean1 * pick(unit[[1]], rows)
    part$sd1 <- part$sd1 * pick(unit[[1]], rows)
    part$mean2 <- part$mean2 * pick(unit[[2]], rows)
    part$sd2 <- part$sd2 * pick(unit[[2]], rows)
    part
  }
  out <- dorvane_internal("fill_by_chunks")(md$n, chunk_size, dorvane_internal("core_posterior_columns"), chunk)
  structure(out, class = "data.frame", row.names = .set_row_names(md$n))
}
