# Posterior parts (see prior-family.R) in the effects' own units: each
# family works in units of its own (standard units, z-scores) and turns
# its parts into the effects' with this, so it sits below both.

# The parts with means times `unit`, variances times its square
# (`unit`: per coordinate, one number or one per pair).
in_effect_units <- function(parts, unit) {
  u1 <- unit[[1]]
  u2 <- unit[[2]]
  parts$mean1 <- parts$mean1 * u1
  parts$mean2 <- parts$mean2 * u2
  parts$var1 <- parts$var1 * (u1 * u1)
  parts$var2 <- parts$var2 * (u2 * u2)
  parts$cov12 <- parts$cov12 * (u1 * u2)
  parts
}
