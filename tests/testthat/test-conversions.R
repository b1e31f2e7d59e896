# The forms of a covariance: packed triples and matrices, and the
# correlation, which must hold at any scale of the data.

test_that("a covariance's correlation is the same at every scale, where products of variances overflow", {
  for (scale in c(1e-300, 1e-160, 1, 1e160, 1e300)) {
    expect_equal(dorvane:::packed_cor(c(4, 1.2, 1) * scale), 0.6, tolerance = 1e-15, label = format(scale))
  }
  m <- dorvane:::packed_matrix(c(4, 1.2, 1))
  expect_identical(dimnames(m), list(c("w1", "w2"), c("w1", "w2")))
  expect_identical(dorvane:::packed(m), c(4, 1.2, 1))
})
