# The parametric bootstrap comparison of two priors.

sigma <- c(1, 0.3, 1.5)

three_part <- function(n, seed) {
  set.seed(seed)
  kind <- sample(0:3, n, TRUE, c(0.7, 0.1, 0.1, 0.1))
  theta1 <- ifelse(kind %in% c(1, 3), rnorm(n, 0, 3), 0)
  theta2 <- ifelse(kind == 2, rnorm(n, 0, 3), ifelse(kind == 3, theta1, 0))
  noise <- dorvane_simulate(n, 0, c(0, 0, 0), sigma)
  data.frame(w1 = theta1 + noise$w1, w2 = theta2 + noise$w2)
}

test_that("the normal prior is rejected where the effects are not one normal, and kept where they are", {
  cases <- list(
    list(data = three_part(2000, 1), rejected = TRUE),
    list(data = dorvane_simulate(2000, 0.2, c(4, 1.2, 1), sigma, seed = 2)[c("w1", "w2")], rejected = FALSE)
  )
  for (case in cases) {
    normal <- suppressWarnings(dorvane_fit(case$data, sigma = sigma, prior = "normal"))
    mixture <- dorvane_fit(case$data, sigma = sigma)
    test <- dorvane_prior_test(normal, mixture, B = 9, seed = 1)
    expect_s3_class(test, "htest")
    expect_identical(test$statistic[["LR"]], 2 * (mixture$loglik - normal$loglik))
    expect_length(test$boot, 9)
    if (case$rejected) expect_identical(test$p.value, 0.1) else expect_gt(test$p.value, 0.1)
  }
})

test_that("estimates with standard errors are drawn with their own and refitted as they were", {
  set.seed(3)
  n <- 1500
  se1 <- exp(runif(n, -1, 1))
  se2 <- exp(runif(n, -1, 1))
  z <- dorvane_simulate(n, 0.2, c(4, 1, 4), c(1, 0.2, 1), seed = 3)
  est <- data.frame(b1 = z$w1 * se1, b2 = z$w2 * se2, se1 = se1, se2 = se2)
  normal <- dorvane_fit(est, cor = 0.2, prior = "normal")
  mixture <- dorvane_fit(est, cor = 0.2, effect_scale = "z")
  test <- dorvane_prior_test(normal, mixture, B = 4, seed = 2)
  expect_true(all(is.finite(test$boot)))
  expect_identical(dorvane_prior_test(normal, mixture, B = 4, seed = 2), test)
})

test_that("fits that cannot be compared are refused, naming the argument", {
  d <- dorvane_simulate(500, 0.2, c(4, 1.2, 1), sigma, seed = 4)[c("w1", "w2")]
  normal <- dorvane_fit(d, sigma = sigma, prior = "normal")
  mixture <- dorvane_fit(d, sigma = sigma)
  other <- dorvane_fit(d[-1, ], sigma = sigma)
  expect_error(dorvane_prior_test(normal, normal), "`fit1`.*same prior")
  expect_error(dorvane_prior_test(normal, other), "`fit1`.*same data")
  expect_error(dorvane_prior_test(normal, mixture, B = 0), "`B`")
  expect_error(anova(normal, mixture), "different priors.*dorvane_prior_test")
})
