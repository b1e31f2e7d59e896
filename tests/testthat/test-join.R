# Two studies' tables joined on their keys: matches in the first table's
# order, repeated keys and one-sided rows left out and counted.

test_that("rows pair by key, as text, in x's order; repeated and one-sided keys are counted", {
  x <- data.frame(gene = c("g3", "g1", "g2", "g2", "g5"), snp = c(3, 1, 2, 2, 5), beta = 1:5, note = "x")
  y <- data.frame(snp = c("1", "3", "4", "5", "5"), gene = c("g1", "g3", "g4", "g5", "g5"), beta = 11:15)
  expect_message(both <- dorvane_join(x, y, c("gene", "snp")),
    "2 rows matched, 1 row only in x, 1 row only in y; left out for a repeated key: 2 rows of x, 2 rows of y")
  expect_identical(both$gene, c("g3", "g1"))
  expect_named(both, c("gene", "snp", "beta_1", "note", "beta_2"))
  expect_identical(both$beta_1, 1:2)
  expect_identical(both$beta_2, c(12L, 11L))
  expect_identical(attr(both, "counts"),
    c(matched = 2L, only_x = 1L, only_y = 1L, duplicated_x = 2L, duplicated_y = 2L))
  # Missing keys match nothing, and are not repeats of each other.
  x$gene[3:4] <- NA
  y$gene[1] <- NA
  expect_identical(attr(dorvane_join(x, y, c("gene", "snp"), quiet = TRUE), "counts"),
    c(matched = 1L, only_x = 4L, only_y = 2L, duplicated_x = 0L, duplicated_y = 2L))
  expect_named(dorvane_join(x, y, "gene", suffixes = c(".liver", ".muscle"), quiet = TRUE),
    c("gene", "snp.liver", "beta.liver", "note", "snp.muscle", "beta.muscle"))
  expect_error(dorvane_join(x, y, "variant"), "`key` names variant, which is not a column of `x`")
  expect_error(dorvane_join(x, as.list(y), "gene"), "`y` must be a data frame")
})

test_that("the command line joins two files with --second and --key and fits the joined pairs", {
  dir <- tempfile("join-")
  dir.create(dir)
  set.seed(4)
  n <- 400L
  effect <- ifelse(runif(n) < 0.3, rnorm(n, sd = 0.5), 0)
  liver <- data.frame(gene = sprintf("g%03d", seq_len(n)), snp = seq_len(n), slope = rnorm(n, effect, 0.1),
    slope_se = 0.1)
  muscle <- data.frame(snp = rev(seq_len(n))[-1], gene = rev(liver$gene)[-1],
    slope = rnorm(n - 1L, rev(effect)[-1], 0.2), slope_se = 0.2)
  utils::write.csv(liver, file.path(dir, "liver.csv"), row.names = FALSE)
  utils::write.table(muscle, file.path(dir, "muscle.tsv"), sep = "\t", row.names = FALSE) # a TSV beside a CSV
  script <- system.file("scripts", "dorvane-fit", package = "dorvane")
  err <- file.path(dir, "err")
  status <- system2(file.path(R.home("bin"), "Rscript"), c(shQuote(script), file.path(dir, "liver.csv"),
    "--second", file.path(dir, "muscle.tsv"), "--key", "gene,snp", "--w1-col", "slope", "--w2-col", "slope",
    "--se1-col", "slope_se", "--se2-col", "slope_se", "--no-plot", "-o", file.path(dir, "both")),
    stdout = FALSE, stderr = err, env = paste0("R_LIBS=", paste(.libPaths(), collapse = ":")))
  expect_identical(status, 0L)
  expect_match(readLines(err), "on gene, snp: 399 rows matched, 1 row only in '.*liver.csv', 0 rows only in",
    all = FALSE)
  post <- read.csv(file.path(dir, "both-posterior.csv"))
  both <- dorvane_join(liver, muscle, c("gene", "snp"), quiet = TRUE)
  expect_identical(post$gene, both$gene)
  expect_identical(names(post)[1:6], c("gene", "snp", "slope_1", "slope_se_1", "slope_2", "slope_se_2"))
  fit <- dorvane_fit(both$slope_1, both$slope_2, se1 = both$slope_se_1, se2 = both$slope_se_2)
  expect_equal(post$prob, predict(fit)$prob, tolerance = 1e-12)
})
