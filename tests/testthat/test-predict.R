# Posterior summaries against numerical integration over the signal on a
# grid, written without the closed-form posterior; ids through every path.

posterior_by_grid <- function(w, p, vprior, sigma, half_width = 14, cells = 1400) {
  h <- 2 * half_width / cells
  mid <- seq(-half_width + h / 2, half_width - h / 2, by = h) # 0 is a cell edge
  grid <- as.matrix(expand.grid(t1 = mid, t2 = mid))
  slab <- mvtnorm::dmvnorm(grid, sigma = packed_to_matrix(vprior)) *
    mvtnorm::dmvnorm(sweep(-grid, 2, w, "+"), sigma = packed_to_matrix(sigma)) * h^2
  spike <- (1 - p) * mvtnorm::dmvnorm(w, sigma = packed_to_matrix(sigma))
  total <- spike + p * sum(slab)
  wt <- p * slab / total # posterior mass of each cell
  prob <- sum(wt)
  row <- c(prob = prob, odds = prob / (1 - prob))
  for (j in 1:2) {
    t <- grid[, j]
    m <- sum(wt * t)
    row[paste0("mean", j)] <- m
    row[paste0("sd", j)] <- sqrt(sum(wt * t * t) - m * m)
    row[paste0("lfsr", j)] <- (1 - prob) + min(sum(wt[t > 0]), sum(wt[t < 0]))
  }
  row
}

test_that("posterior summaries agree with integration over the signal", {
  skip_if_not_installed("mvtnorm")
  p <- 0.25
  vprior <- c(4, 1.2, 1)
  sigma <- c(1, 0.3, 1.5)
  obs <- rbind(c(0, 0), c(1.5, -0.5), c(-3, -2), c(4, 1), c(0.3, 2.5), c(-1, 0.4))
  got <- dorvane:::posterior_table(list(w1 = obs[, 1], w2 = obs[, 2]), known_prior(p, vprior, sigma), 16000L)
  want <- t(apply(obs, 1, posterior_by_grid, p = p, vprior = vprior, sigma = sigma))
  # The sign probabilities integrate over a half-plane, where the midpoint
  # rule is only second order; everything else converges much faster.
  for (col in colnames(want)) {
    tol <- if (startsWith(col, "lfsr")) 1e-4 else 1e-6
    expect_equal(got[[col]], unname(want[, col]), tolerance = tol, info = col)
  }
  expect_equal(got$lfdr, 1 - got$prob, tolerance = 1e-14)
  # A mean of exactly zero: either sign is equally likely given signal.
  expect_identical(got$mean1[1], 0)
  expect_equal(got$lfsr1[1], got$lfdr[1] + got$prob[1] / 2, tolerance = 1e-15)
})

test_that("predict, dorvane_posterior and the low-level functions agree", {
  sigma <- c(1, 0.3, 1.5)
  d <- read.csv(system.file("extdata", "pairs.csv", package = "dorvane"))
  fit <- dorvane_fit(d, sigma = sigma, prior = "normal")
  post <- predict(fit)
  expect_named(post, c(dorvane:::posterior_columns, "qvalue", "svalue1", "svalue2"))
  expect_identical(nrow(post), nrow(d))
  expect_identical(dorvane_posterior(fit, d$w1, d$w2), post)
  expect_identical(predict(fit, newdata = as.matrix(d)), post)
  v <- fit$vprior
  odds <- dorvane_odds(d$w1, d$w2, v, sigma, coef(fit)[["p"]])
  # The table runs the routines in standard units: the same to rounding.
  expect_equal(post[c("prob", "odds")], odds, tolerance = 1e-13)
  means <- dorvane_postmean(d$w1, d$w2, v, sigma, odds$prob)
  expect_equal(as.matrix(post[c("mean1", "mean2")]), means, tolerance = 1e-13)
  expect_true(all(post$lfsr1 >= post$lfdr & post$lfsr1 <= 1))
  # New data with a missing value follow the fit's na.action (na.omit):
  # the pair is left out, the rows keep their numbers.
  new <- dorvane_posterior(fit, c(1, NA, 2), c(0, 2, NaN))
  expect_identical(rownames(new), "1")
  expect_true(all(is.finite(unlist(new))))
})

test_that("ids and row names survive every path, and one row stays a row", {
  d <- read.csv(system.file("extdata", "pairs.csv", package = "dorvane"))[1:300, ]
  genes <- paste0("gene", seq_len(nrow(d)))
  named <- d
  rownames(named) <- genes
  fit <- dorvane_fit(named, sigma = c(1, 0.3, 1.5), prior = "normal")
  expect_identical(rownames(predict(fit)), genes)
  expect_identical(rownames(predict(dorvane_fit(setNames(d$w1, genes), d$w2, sigma = c(1, 0.3, 1.5), prior = "normal"))), genes)
  # newdata: a data frame's row names (as predict.lm), a matrix's, an id column.
  one <- predict(fit, newdata = named[5, ])
  expect_identical(dim(one), c(1L, length(dorvane:::posterior_columns) + 3L))
  expect_identical(rownames(one), "gene5")
  expect_identical(rownames(predict(fit, newdata = as.matrix(named[c(5, 9), ]))), c("gene5", "gene9"))
  expect_identical(rownames(dorvane_posterior(fit, named[c(9, 5), ])), c("gene9", "gene5"))
  expect_identical(rownames(dorvane_posterior(fit, setNames(d$w1[1:2], c("a", "b")), d$w2[1:2])), c("a", "b"))
  labelled <- data.frame(name = genes, w1 = d$w1, w2 = d$w2)
  by_column <- predict(fit, newdata = labelled, id = "name")
  expect_identical(names(by_column)[1:2], c("name", "prob"))
  expect_identical(by_column$name, genes)
  expect_identical(by_column[-1], unname_rows(predict(fit)))
  expect_identical(predict(fit, id = genes)$id, genes)
  by_fit <- dorvane_fit(labelled, sigma = c(1, 0.3, 1.5), id = "name", prior = "normal")
  expect_identical(predict(by_fit)$name, genes)
  found <- dorvane_discoveries(by_fit, fdr = 0.2)
  expect_gt(nrow(found), 1)
  expect_identical(found$name, genes[as.integer(rownames(found))])
  expect_identical(rownames(dorvane_discoveries(fit, fdr = 0.2)), found$name)
  # Names that cannot be row names (repeated) are left out, not altered.
  expect_identical(rownames(predict(fit, newdata = cbind(w1 = c(a = 1, a = 2), w2 = 0))), c("1", "2"))
  expect_error(predict(fit, newdata = labelled, id = "nope"), "`id`")
  expect_error(predict(fit, id = genes[-1]), "`id`")
  forged <- fit
  forged$ids$row_names <- genes[-1]
  expect_error(predict(forged), "`object\\$ids`")
  expect_error(dorvane_discoveries(forged), "`fit\\$ids`")
  # A fit without its data keeps no ids, and says predict() needs newdata.
  lean <- dorvane_fit(named, sigma = c(1, 0.3, 1.5), keep_data = FALSE, prior = "normal")
  expect_null(lean$ids)
  expect_error(predict(lean), "`newdata` must be given")
})

test_that("predict refuses arguments it does not take, saying why", {
  fit <- dorvane_fit(read.csv(system.file("extdata", "pairs.csv", package = "dorvane")),
    sigma = c(1, 0.3, 1.5), prior = "normal")
  expect_error(predict(fit, type = "response"), "`type` is not an argument.*whole posterior table")
  expect_error(predict(fit, se.fit = TRUE), "`se.fit` is not an argument.*sd1 and sd2")
  expect_error(predict(fit, interval = "confidence"), "`interval` must be one of \"none\", \"credible\"")
  expect_error(predict(fit, NULL, NULL, 3), "`...` is not an argument")
})

test_that("every finite value gets a table in range or an error naming the limit, for either prior", {
  sigma <- c(1, 0.3, 1.5)
  d <- dorvane_simulate(400, p = 0.3, vprior = c(9, 3, 4), sigma = sigma, seed = 21)[c("w1", "w2")]
  near <- c(1e150, -1e150, 1e100, 1e-300, 0)
  inside <- data.frame(w1 = c(near, 0 * near, near), w2 = c(0 * near, near, -near))
  for (prior in c("mixture", "normal")) {
    fit <- dorvane_fit(d, sigma = sigma, prior = prior)
    table <- predict(fit, newdata = inside)
    expect_false(anyNA(table), info = prior)
    for (col in c("prob", "lfdr", "lfsr1", "lfsr2", "qvalue", "svalue1", "svalue2")) {
      expect_true(all(table[[col]] >= 0 & table[[col]] <= 1), info = paste(prior, col))
    }
    strong <- abs(inside$w1) + abs(inside$w2) >= 1e100
    expect_equal(table$prob[strong], rep(1, sum(strong)), info = prior)
    # Given signal beyond doubt, the sds are those of the signal's
    # posterior, the same at 1e20 as at the limit.
    far <- predict(fit, newdata = data.frame(w1 = c(1e20, 1e150), w2 = 0))
    expect_equal(far$sd1[2], far$sd1[1], tolerance = 1e-12, info = prior)
    expect_equal(far$sd2[2], far$sd2[1], tolerance = 1e-12, info = prior)
    beyond <- data.frame(w1 = c(1, 2, 1e300), w2 = 0)
    says <- "`newdata$w1` is too far from zero for a posterior; observation 3 is 1e+300"
    expect_error(predict(fit, newdata = beyond), says, fixed = TRUE, info = prior)
    expect_error(dorvane_discoveries(fit, newdata = beyond), says, fixed = TRUE, info = prior)
    expect_error(dorvane_posterior(fit, c(1, -1e300), c(0, 0)), "`w1` is too far from zero", fixed = TRUE,
      info = prior)
    expect_error(dorvane_posterior(fit, c(1, 1), c(0, sqrt(1.5) * 2e150)), "`w2` is too far", fixed = TRUE,
      info = prior)
  }
})

test_that("a pair whose posterior double precision cannot hold is named, not NaN", {
  # A standard error 1e150 times below the others puts the effect's prior
  # 1e300 times wider than the pair's noise in its z units.
  set.seed(4)
  n <- 400
  se <- exp(stats::runif(n, -1, 1))
  d <- dorvane_simulate(n, p = 0.3, vprior = c(9, 3, 4), sigma = c(1, 0.2, 1), seed = 22)
  fit <- dorvane_fit(d$w1 * se, d$w2 * se, se1 = se, se2 = se, cor = 0.2)
  new <- data.frame(b1 = c(1, 2, 1e-150), b2 = c(0, 1, 0), se1 = c(1, 1, 1e-300), se2 = 1)
  says <- "`newdata` has a pair whose posterior double precision cannot hold: observation 3"
  expect_error(predict(fit, newdata = new), says, fixed = TRUE)
  expect_error(dorvane_discoveries(fit, newdata = new), says, fixed = TRUE)
  expect_error(predict(fit, newdata = new[c(3, 1, 2), ], na.action = "na.exclude"),
    "observation 1", fixed = TRUE)
  expect_false(anyNA(predict(fit, newdata = new[1:2, ])))
})

test_that("the table on workers of the call's own, or on a cluster, has one process's bits and leaves nothing", {
  # Forked workers inherit all the pairs and must compute only their part;
  # a cluster is sent its part and keeps nothing after the call. Several
  # chunks per worker, per-pair standard errors, and the columns back
  # through files and through the sockets.
  skip_on_os("windows")
  d <- worker_pairs(5000)
  x <- mixture_pairs()
  x <- lapply(x, `[`, 1:5000)
  fits <- list(
    normal = dorvane_fit(d, sigma = worker_sigma, prior = "normal", chunk_size = 700),
    # (These standard errors are not the noise's: the null's warning.)
    mixture = suppressWarnings(dorvane_fit(x$b1, x$b2, se1 = x$se1, se2 = x$se2, cor = 0.3, chunk_size = 700))
  )
  cl <- two_workers()
  on.exit(parallel::stopCluster(cl))
  for (prior in names(fits)) {
    fit <- fits[[prior]]
    serial <- predict(fit)
    expect_identical(predict(fit, cores = 2), serial, label = prior)
    expect_identical(predict(fit, cores = 2, interval = "credible"), predict(fit, interval = "credible"),
      label = prior)
    old <- options(dorvane.exchange_dir = FALSE)
    expect_identical(predict(fit, cores = 2), serial, label = prior)
    options(old)
    expect_identical(predict(fit, cluster = cl), serial, label = prior)
    expect_identical(lengths(parallel::clusterCall(cl, function() ls(dorvane:::worker_state))), c(0L, 0L))
  }
  new <- data.frame(b1 = x$b1[1:3000], b2 = x$b2[1:3000], se1 = x$se1[1:3000], se2 = x$se2[1:3000])
  expect_identical(predict(fits$mixture, newdata = new, cores = 2), predict(fits$mixture, newdata = new))
  expect_error(predict(fits$normal, cores = 0), "`cores`")
})
