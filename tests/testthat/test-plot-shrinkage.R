# The shrinkage picture: each estimate against its posterior mean,
# coloured by the pair's kind of effect.

test_that("the shrinkage picture shows each pair's estimate and mean, in its most probable class", {
  made <- liver_muscle_fit()
  d <- made$d
  fit <- made$fit
  post <- predict(fit)
  classes <- c("null", "only1", "only2", "shared")
  prob_columns <- paste0("prob_", classes)
  no_classes <- post[setdiff(names(post), prob_columns)]
  got <- NULL
  with_png(got <- plot(fit, type = "shrinkage", posterior = no_classes, max_points = 300))
  expect_lte(nrow(got), 300 + sum(post$prob > 0.5))
  expect_identical(got$estimate1, d$liver[got$row])
  expect_identical(got$mean2, post$mean2[got$row])
  # Without class probabilities a pair's class is where its sign is sure.
  sure1 <- post$lfsr1[got$row] <= 0.05
  sure2 <- post$lfsr2[got$row] <= 0.05
  expect_identical(got$class == "only1", sure1 & !sure2)
  expect_identical(got$class == "shared", sure1 & sure2)
  # With them, the most probable class.
  probs <- matrix(stats::runif(4000), ncol = 4, dimnames = list(NULL, prob_columns))
  with_probs <- no_classes
  with_probs[prob_columns] <- as.data.frame(probs)
  with_png(got <- plot(fit, type = "shrinkage", posterior = with_probs))
  expect_identical(as.character(got$class), classes[max.col(probs, "first")[got$row]])
  skip_if_not_installed("ggplot2")
  gg <- ggplot2::autoplot(fit, type = "shrinkage", posterior = post, max_points = 300)
  expect_identical(nrow(gg$data), 2L * nrow(got[got$row %in% gg$data$row, ]))
})
