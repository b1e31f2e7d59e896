# Nested fits compared by their likelihood ratio.

sigma <- c(1, 0.3, 1.5)
true_v <- c(4, 1.2, 1)

test_that("anova tests rho = 0 by the likelihood ratio", {
  d <- read.csv(system.file("extdata", "pairs.csv", package = "dorvane"))
  fit <- dorvane_fit(d, sigma = sigma, nullweight = 1, prior = "normal")
  fit0 <- dorvane_fit(d, sigma = sigma, nullweight = 1, fixed = c(rho = 0), prior = "normal")
  table <- anova(fit0, fit)
  expect_s3_class(table, "anova")
  expect_equal(table$Chisq[2], 55.79, tolerance = 1e-3)
  expect_identical(table$Df[2], 1L)
  expect_equal(table$`Pr(>Chisq)`[2], pchisq(table$Chisq[2], 1, lower.tail = FALSE))
  expect_identical(anova(fit, fit0)$Chisq, table$Chisq)
  other <- dorvane_fit(d, sigma = sigma, nullweight = 1, fixed = c(rho = 0.5, v11 = 3), prior = "normal")
  expect_error(anova(other, fit0), "nested")
  expect_error(anova(fit0, dorvane_fit(d, sigma = sigma, prior = "normal")), "nullweight")
  expect_error(anova(fit), "at least one more fit")
})
