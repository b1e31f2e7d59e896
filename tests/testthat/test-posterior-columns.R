# The posterior table's columns: every family's chunk gives exactly them.

test_that("each built-in family's chunk gives exactly the table's columns, so none is dropped or left NA", {
  sigma <- c(1, 0.3, 1.5)
  d <- dorvane_simulate(300, 0.3, c(4, 1.2, 1), sigma, seed = 12)
  for (prior in c("normal", "mixture")) {
    fit <- dorvane_fit(d[c("w1", "w2")], sigma = sigma, prior = prior)
    family <- dorvane:::fit_family(fit)
    part <- family$posterior_chunk(d$w1[1:5], d$w2[1:5], family$posterior_model(fit), NULL)
    expect_setequal(names(part), dorvane:::posterior_columns)
  }
})
