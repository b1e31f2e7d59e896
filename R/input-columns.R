# What a fit keeps of the user's own columns, for the outputs that carry
# them beside the posterior table (carried-columns.R).

# What a fit keeps of its input besides the pairs: the table given as `w1`
# (a data frame or matrix, kept as given: it is not copied), or the
# estimates and standard errors given as vectors. Pairs given as vectors
# are in fit$data already.
input_frame <- function(w1, w2, se1, se2) {
  if (is.null(w2) && (is.data.frame(w1) || is.matrix(w1))) return(w1)
  if (!is.null(se1) && !is.null(se2)) return(list(b1 = w1, b2 = w2, se1 = se1, se2 = se2))
  NULL
}
