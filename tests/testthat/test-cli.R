# The command line end to end, through Rscript and the installed script:
# each option, then broken inputs, each a one-line error, a non-zero exit
# and no files left behind.

example <- read.csv(example_csv)

test_that("the example data give a summary, a posterior CSV and a PNG", {
  dir <- new_dir()
  res <- run_cli(c(example_csv, "1", "0.3", "1.5", file.path(dir, "pairs")))
  expect_identical(res$status, 0L)
  expect_identical(res$stderr, character(0)) # no progress bar when stderr is not a terminal
  expect_true(any(grepl("converged", res$stdout)))
  expect_true(any(grepl("posterior table: .*pairs-posterior.csv", res$stdout)))
  expect_setequal(list.files(dir), c("pairs-posterior.csv", "pairs-plot.png"))
  post <- read.csv(file.path(dir, "pairs-posterior.csv"))
  expect_named(post, c("w1", "w2", posterior_names))
  fit <- dorvane_fit(example, sigma = c(1, 0.3, 1.5))
  expect_equal(post[posterior_names], predict(fit), tolerance = 1e-12)
  expect_identical(readBin(file.path(dir, "pairs-plot.png"), "raw", 8), png_magic)
})

test_that("--by only1, only2 and differ list what dorvane_discoveries() lists, with the list's rate", {
  dir <- new_dir()
  sim <- condition_kinds_data(2000, seed = 12, effect_sd = 6)
  input <- file.path(dir, "est.csv")
  utils::write.csv(sim$est, input, row.names = FALSE)
  fit <- dorvane_fit(sim$est, cor = 0)
  for (by in c("only1", "differ")) {
    res <- run_cli(c(input, "--se1-col", "se1", "--se2-col", "se2", "--cor", "0", "--fdr", "0.1", "--by", by,
      file.path(dir, by)))
    expect_identical(res$status, 0L, info = paste(res$stderr, collapse = "\n"))
    want <- dorvane_discoveries(fit, 0.1, by = by)
    expect_true(any(grepl(sprintf("^%d discoveries of %s", nrow(want),
      if (by == "differ") "a difference between" else "an effect in coordinate 1 only"), res$stdout)))
    found <- read.csv(file.path(dir, paste0(by, "-discoveries.csv")))
    rate <- dorvane:::discovery_columns[[by]][["rate"]]
    expect_equal(found$b1, sim$est$b1[as.integer(rownames(want))])
    expect_equal(found[[rate]], want[[rate]], tolerance = 1e-12)
  }
})

test_that("--help lists the options", {
  res <- run_cli("--help")
  expect_identical(res$status, 0L)
  for (option in c("--sigma", "--se1-col", "--se2-col", "--cor", "--id-col", "--cores", "--fdr",
    "--nullweight", "--output")) {
    expect_true(any(grepl(option, res$stdout, fixed = TRUE)), label = option)
  }
})

test_that("ids and every other column are carried unchanged, and --fdr writes the discoveries", {
  dir <- new_dir()
  input <- file.path(dir, "genes.csv")
  n <- nrow(example)
  ids <- sprintf("%04d", seq_len(n)) # leading zeros, which a number would lose
  notes <- rep(c("NA", "", "a, b", "1.50", "-0", "x\"y", "\"quoted\""), length.out = n)
  # w2 of opposite sign: the noise covariance is negative.
  utils::write.csv(data.frame(w2 = -example$w2, gene = ids, note = notes, w1 = example$w1), input,
    row.names = FALSE)
  res <- run_cli(c(input, "--sigma=1,-0.3,1.5", "-o", file.path(dir, "out"), "--id-col", "gene",
    "--fdr", "0.05", "--cores", "2", "--threads", "1", "--no-plot"))
  expect_identical(res$status, 0L, info = paste(res$stderr, collapse = "\n"))
  expect_setequal(list.files(dir), c("genes.csv", "out-posterior.csv", "out-discoveries.csv"))
  text <- function(path) utils::read.csv(path, colClasses = "character", na.strings = character(0))
  post <- text(file.path(dir, "out-posterior.csv"))
  expect_named(post, c("w2", "gene", "note", "w1", posterior_names))
  expect_identical(post$gene, ids)
  expect_identical(post$note, notes)
  fit <- dorvane_fit(example$w1, -example$w2, sigma = c(1, -0.3, 1.5))
  want <- predict(fit)
  expect_equal(as.numeric(post$qvalue), want$qvalue, tolerance = 1e-12)
  found <- text(file.path(dir, "out-discoveries.csv"))
  expect_named(found, c("gene", setdiff(names(post), "gene"))) # the id first
  rows <- as.integer(rownames(dorvane_discoveries(fit, fdr = 0.05)))
  expect_gt(length(rows), 10)
  expect_identical(found$gene, ids[rows])
  expect_identical(found$note, notes[rows])
  expect_true(any(grepl(paste0(length(rows), " discoveries of signal at FDR 0.05: ", ids[rows[1]]),
    res$stdout, fixed = TRUE)))
})

test_that("per-pair standard errors, --by and --nullweight reach the fit", {
  dir <- new_dir()
  input <- file.path(dir, "est.csv")
  se <- rep(c(0.5, 2), length.out = nrow(example))
  est <- data.frame(b1 = example$w1 * se, b2 = example$w2 * se, s1 = se, s2 = se)
  utils::write.csv(est, input, row.names = FALSE)
  res <- run_cli(c(input, "--se1-col", "s1", "--se2-col", "s2", "--cor", "0.25", "--fdr", "0.1",
    "--by", "sign1", file.path(dir, "est")))
  expect_identical(res$status, 0L, info = paste(res$stderr, collapse = "\n"))
  post <- read.csv(file.path(dir, "est-posterior.csv"))
  fit <- dorvane_fit(est$b1, est$b2, se1 = se, se2 = se, cor = 0.25)
  want <- predict(fit)
  expect_named(post, c(names(est), names(want)))
  expect_equal(post$mean1, want$mean1, tolerance = 1e-12)
  found <- read.csv(file.path(dir, "est-discoveries.csv"))
  expect_equal(found$b1, est$b1[as.integer(rownames(dorvane_discoveries(fit, 0.1, "sign1")))])
  expect_identical(readBin(file.path(dir, "est-plot.png"), "raw", 8), png_magic)

  # One column of standard errors for both coordinates.
  res <- run_cli(c(input, "--se1-col", "s1", "--se2-col", "s1", "--no-plot", file.path(dir, "same")))
  expect_identical(res$status, 0L, info = paste(res$stderr, collapse = "\n"))
  post <- read.csv(file.path(dir, "same-posterior.csv"))
  expect_equal(post$prob, predict(dorvane_fit(est$b1, est$b2, se1 = se, se2 = se))$prob, tolerance = 1e-12)

  res <- run_cli(c(example_csv, "1", "0.3", "1.5", file.path(dir, "normal"), "--prior", "normal", "--no-plot"))
  expect_identical(res$status, 0L, info = paste(res$stderr, collapse = "\n"))
  post <- read.csv(file.path(dir, "normal-posterior.csv"))
  expect_equal(post$prob, predict(dorvane_fit(example, sigma = c(1, 0.3, 1.5), prior = "normal"))$prob,
    tolerance = 1e-12)
  res <- run_cli(c(example_csv, "1", "0.3", "1.5", file.path(dir, "bad"), "--prior", "gamma", "--no-plot"))
  expect_false(res$status == 0L)
  expect_true(any(grepl("--prior must be one of mixture, normal", res$stderr, fixed = TRUE)))

  res <- run_cli(c(example_csv, "1", "0.3", "1.5", file.path(dir, "plain"), "--nullweight", "1",
    "--no-plot"))
  expect_identical(res$status, 0L, info = paste(res$stderr, collapse = "\n"))
  post <- read.csv(file.path(dir, "plain-posterior.csv"))
  plain <- dorvane_fit(example, sigma = c(1, 0.3, 1.5), nullweight = 1)
  expect_equal(post$prob, predict(plain)$prob, tolerance = 1e-12)
})

test_that("rows with missing values are dropped, kept empty or refused, as --na-action says", {
  dir <- new_dir()
  input <- file.path(dir, "est.csv")
  se <- rep(c(0.5, 2), length.out = nrow(example))
  est <- data.frame(gene = sprintf("g%04d", seq_len(nrow(example))), beta_a = example$w1 * se,
    beta_b = example$w2 / sqrt(1.5) * se, s_a = se, s_b = se) # the example's w2 has noise variance 1.5
  lines <- readLines({
    utils::write.csv(est, input, row.names = FALSE, quote = FALSE)
    input
  })
  # Data rows 2, 5, 9: an empty field, NA and NaN, in three columns.
  holes <- c(2L, 5L, 9L)
  lines[holes + 1L] <- c(sub(",[^,]*,", ",,", lines[3]), sub(",[^,]*$", ",NA", lines[6]),
    sub("^([^,]*,[^,]*),[^,]*", "\\1,NaN", lines[10]))
  writeLines(lines, input)
  complete <- est[-holes, ]
  fit <- dorvane_fit(complete$beta_a, complete$beta_b, se1 = complete$s_a, se2 = complete$s_b)
  want <- predict(fit)
  args <- c(input, "--w1-col", "beta_a", "--w2-col", "beta_b", "--se1-col", "s_a", "--se2-col", "s_b",
    "--no-plot", "--fdr", "0.1")

  res <- run_cli(c(args, file.path(dir, "omit")))
  expect_identical(res$status, 0L, info = paste(res$stderr, collapse = "\n"))
  expect_identical(res$stderr, "dorvane-fit: dropped 3 rows with missing values in beta_a, beta_b, s_b")
  expect_true(any(grepl("fit to 1997 pairs", res$stdout)))
  expect_true(any(grepl("3 pairs left out for missing values", res$stdout, fixed = TRUE)))
  post <- read.csv(file.path(dir, "omit-posterior.csv"))
  expect_identical(post$gene, complete$gene)
  expect_equal(post$qvalue, want$qvalue, tolerance = 1e-12)
  found <- read.csv(file.path(dir, "omit-discoveries.csv"))
  expect_identical(found$gene, complete$gene[as.integer(rownames(dorvane_discoveries(fit, 0.1)))])

  res <- run_cli(c(args, "--na-action", "exclude", file.path(dir, "exclude")))
  expect_identical(res$status, 0L, info = paste(res$stderr, collapse = "\n"))
  expect_match(res$stderr, "left 3 rows with missing values in beta_a, beta_b, s_b out of the fit")
  post <- read.csv(file.path(dir, "exclude-posterior.csv"))
  expect_identical(post$gene, est$gene)
  expect_true(all(is.na(post[holes, names(want)])))
  expect_equal(post$mean1[-holes], want$mean1, tolerance = 1e-12)
  found <- read.csv(file.path(dir, "exclude-discoveries.csv"))
  expect_identical(found$gene, complete$gene[as.integer(rownames(dorvane_discoveries(fit, 0.1)))])

  res <- run_cli(c(args, "--na-action", "fail", file.path(dir, "fail")))
  expect_identical(res$status, 1L)
  expect_identical(res$stderr, paste("dorvane-fit: error: column beta_a of", sQuote(input, FALSE),
    "has a missing value in row 2 (--na-action omit or exclude leaves such rows out of the fit)"))
  expect_false(any(startsWith(list.files(dir), "fail")))
})

test_that("broken input files and arguments fail cleanly", {
  dir <- new_dir()
  write_file <- function(name, lines) {
    path <- file.path(dir, name)
    writeLines(lines, path)
    path
  }
  out <- file.path(dir, "out")
  cases <- list(
    list(c(write_file("cols.csv", c("a,b", "1,2", "3,4")), "1", "0", "1", out), "no column w1"),
    list(c(write_file("text.csv", c("w1,w2", "1,2", "x,4", "2,2")), "1", "0", "1", out), "not numeric \\(row 2: 'x'\\)"),
    list(c(write_file("inf.csv", c("w1,w2", "1,2", "3,-Inf", "2,2")), "1", "0", "1", out), "column w2 .*infinite.*row 2"),
    list(c(write_file("allNA.csv", c("w1,w2", "1,", "NA,1")), "1", "0", "1", out), "no rows without missing values"),
    list(c(write_file("NA.csv", c("w1,w2", "1,2", "NA,1", "2,2")), "--na-action=fail", "1", "0", "1", out),
      "column w1 .*missing.*row 2"),
    list(c(example_csv, "1", "0", "1", "--na-action", "drop", out), "--na-action must be one of omit, exclude, fail"),
    list(c(write_file("big.csv", c("x,y", "1,2", "1e200,1", "2,2")), "--w1-col=x", "--w2-col=y", "1", "0", "1",
      "--prior", "normal", out), "column x is too large"),
    list(c(write_file("ragged.csv", c("w1,w2", "1,2,3,4", "3")), "1", "0", "1", out), "cannot read|column|row"),
    list(c(write_file("empty.csv", character(0)), "1", "0", "1", out), "cannot read"),
    list(c(write_file("header.csv", "w1,w2"), "1", "0", "1", out), "no rows"),
    list(c(write_file("clash.csv", c("w1,w2,prob", "1,2,3", "2,1,3")), "1", "0", "1", out), "column prob"),
    # The list's own rate joins the table with --fdr.
    list(c(write_file("rate.csv", c("w1,w2,qvalue_only1", "1,2,a", "2,1,b")), "1", "0", "1", "--fdr", "0.1",
      "--by", "only1", out), "column qvalue_only1"),
    list(c(write_file("se.csv", c("b1,b2,s1,s2", "1,2,1,1", "2,1,0,1", "0,0,1,1")), "--se1-col=s1",
      "--se2-col=s2", out), "column s1 .*must be positive; row 2 has 0"),
    list(c(write_file("gtex.csv", c("beta_gtex,b2,s1,s2", "1,2,1,1", "Inf,1,1,1", "0,0,1,1")),
      "--w1-col=beta_gtex", "--se1-col=s1", "--se2-col=s2", out), "column beta_gtex .*infinite.*row 2"),
    list(c(write_file("cor.csv", c("b1,b2,s1,s2", "1,2,1,1", "2,1,1,1")), "--se1-col=s1", "--se2-col=s2",
      "--cor", "1", out), "--cor must lie inside"),
    list(c(write_file("bad.csv.gz", rawToChar(as.raw(c(0x1f, 0x8b, 0x41:0x5a)))), "1", "0", "1", out), "cannot read"),
    list(c(file.path(dir, "missing.csv"), "1", "0", "1", out), "no such file"),
    list(c(example_csv, "1", "2", "1", out), "positive definite"),
    list(c(example_csv, "1", "zero", "1", out), "must be 3 numbers"),
    list(c(example_csv, "--sigma=1,0", out), "--sigma must be 3 numbers"),
    list(c(example_csv, "1", "0", "1", "--fdr", "2", out), "--fdr must lie"),
    list(c(example_csv, "1", "0", "1", "--cores", "2.5", out), "--cores"),
    list(c(example_csv, "1", "0", "1", "--threads", "0", out), "--threads"),
    list(c(example_csv, "1", "0", "1", "--by", "sign3", out), "--by"),
    list(c(example_csv, "1", "0", "1", "--id-col", "gene", out), "no column gene"),
    list(c(example_csv, "1", "0", "1", "--se1-col", "w1", "--se2-col", "w2", out), "either sigma"),
    list(c(example_csv, "--se1-col", "w1", out), "both --se1-col and --se2-col"),
    list(c(example_csv, "1", "0", "1", "--cor", "0.5", out), "--cor goes with"),
    list(c(example_csv, "1", "0", "1", "--bogus", out), "bogus"),
    list(c(example_csv, "1", "0", "1", "--key", "w1", out), "--key goes with --second"),
    list(c(example_csv, "1", "0", "1", "--second", example_csv, out), "give the key columns of the join with --key"),
    list(c(example_csv, "1", "0", "1", "--second", example_csv, "--key", "id", out), "pairs.csv' has no column id"),
    list(c(example_csv, out), "give sigma"),
    # The output folder is checked first, before the input is read.
    list(c(file.path(dir, "missing.csv"), "1", "0", "1", file.path(dir, "nodir", "out")), "nodir.* does not exist"),
    list(c(example_csv, "1", "0"), "usage")
  )
  inputs <- list.files(dir)
  for (cs in cases) {
    res <- run_cli(cs[[1]])
    label <- paste(basename(cs[[1]]), collapse = " ")
    expect_gt(res$status, 0L, label = label)
    expect_length(res$stderr, 1L)
    expect_match(res$stderr, "^dorvane-fit: ", label = label)
    expect_match(res$stderr, cs[[2]], label = label)
    expect_setequal(list.files(dir), inputs) # nothing written, nothing left over
  }
})

test_that("the fit's argument and row errors name the column and the input row", {
  dir <- new_dir()
  input <- function(name, lines) {
    path <- file.path(dir, name)
    writeLines(lines, path)
    path
  }
  # Data row 1 has a missing value, so the fit keeps rows 2, 3, ...: the
  # first error counts the rows it was given, the second the pairs it kept.
  cases <- list(
    list(c(input("big.csv", c("x,y", "1,NA", "1,2", "1e200,1", "2,2", "3,1")), "--w1-col=x", "--w2-col=y",
      "--prior", "normal", "1", "0", "1"), paste("column x is too large next to sigma (S11 S12 S22) to fit;",
      "row 3 is 1e+200 (more than 1e150 noise standard deviations: rescale the data and sigma)")),
    list(c(input("far.csv", c("x,y", "1,NA", "1,2", "2,1e40", "2,2", "3,1")), "--w1-col=x", "--w2-col=y",
      "1", "0", "1"), paste("column y holds a value 1e+40 times its noise standard deviation from zero (row 3),",
      "beyond what the mixture prior's grid of scales reaches (1e+30); check the data's units, or leave such",
      "pairs out")),
    list(c(input("z.csv", c("b1,b2,s1,s2", "1,2,1,1", "1,2,1e-41,1", "2,1,1,1")), "--se1-col=s1",
      "--se2-col=s2", "--cor=0"), paste("column b1 holds a value 1e+41 times its noise standard deviation from",
      "zero (row 2), beyond what the mixture prior's grid of scales reaches (1e+30); check the data's units, or",
      "leave such pairs out")),
    # An estimate over its standard error that no double holds, or whose
    # square none does: the estimate and its standard error are named, no
    # sigma.
    list(c(input("ratio.csv", c("b1,b2,s1,s2", "1,2,1,1", "1e300,2,1e-200,1", "2,1,1,1")), "--se1-col=s1",
      "--se2-col=s2", "--cor=0"), paste("column b1 over column s1 is too large a z-score to hold; row 2 is",
      "1e+300 / 1e-200 (leave such pairs out, or check the data's units)")),
    list(c(input("huge-z.csv", c("b1,b2,s1,s2", "1,2,1,1", "1e300,2,1e-5,1", "2,1,1,1")), "--se1-col=s1",
      "--se2-col=s2", "--cor=0"), paste("column b1 is too far from zero for its standard error to fit; row 2 is",
      "1e+305 standard errors (more than 1e150: leave such pairs out, or check the data's units)"))
  )
  for (cs in cases) {
    res <- run_cli(c(cs[[1]], file.path(dir, "out")))
    expect_identical(res$status, 1L)
    expect_identical(utils::tail(res$stderr, 1L), paste("dorvane-fit: error:", cs[[2]]))
  }
  expect_false(any(startsWith(list.files(dir), "out")))
})

test_that("a terminal gets a progress bar on stderr", {
  # util-linux script(1) runs the command on a pseudo-terminal.
  skip_if(Sys.info()[["sysname"]] != "Linux" || Sys.which("script") == "", "no script(1) from util-linux")
  dir <- new_dir()
  script <- system.file("scripts", "dorvane-fit", package = "dorvane")
  command <- paste(shQuote(file.path(R.home("bin"), "Rscript")), shQuote(script), shQuote(example_csv),
    "1 0.3 1.5 --no-plot", shQuote(file.path(dir, "tty")))
  out <- file.path(dir, "typescript")
  status <- withr_env(system2("script", c("-qec", shQuote(command), shQuote(out)), stdout = FALSE, stderr = FALSE))
  expect_identical(status, 0L)
  seen <- rawToChar(readBin(out, "raw", file.size(out)))
  expect_match(seen, "100%", fixed = TRUE)
  expect_match(seen, "converged", fixed = TRUE) # the summary still shows
  expect_true(file.exists(file.path(dir, "tty-posterior.csv")))
})

test_that("a plot that cannot be drawn is a warning; the tables are written and an earlier plot removed", {
  dir <- new_dir()
  out <- file.path(dir, "out")
  res <- run_cli(c(example_csv, "1", "0.3", "1.5", out))
  expect_identical(res$status, 0L)
  # A user profile that breaks the plot method as soon as the package loads.
  profile <- file.path(dir, "profile.R")
  writeLines(c('setHook(packageEvent("dorvane", "onLoad"), function(...) {',
    '  utils::assignInNamespace("plot.dorvane_fit", function(x, ...) stop("no room for the legend"), "dorvane")',
    "})"), profile)
  Sys.setenv(R_PROFILE_USER = profile)
  on.exit(Sys.unsetenv("R_PROFILE_USER"))
  res <- run_cli(c(example_csv, "1", "0.3", "1.5", "--fdr", "0.1", out))
  expect_identical(res$status, 0L)
  expect_identical(res$stderr, c("dorvane-fit: warning: the plot is not written: no room for the legend",
    paste0("dorvane-fit: removed '", out, "-plot.png', written by an earlier run")))
  expect_setequal(list.files(dir), c("profile.R", "out-posterior.csv", "out-discoveries.csv"))
  expect_named(read.csv(paste0(out, "-posterior.csv")), c("w1", "w2", posterior_names))
})

test_that("NA beside NaN and -nan is missing, decimal commas are read with --dec, and .gz prefixes compress", {
  dir <- new_dir()
  input <- file.path(dir, "nan.csv")
  lines <- readLines(example_csv)
  # write.csv writes NA and NaN; FastQTL's C library writes -nan.
  lines[2:4] <- c("NA,1", "NaN,2", "-nan,3")
  lines[5] <- sub(",.*", ",nan", lines[5])
  writeLines(lines, input)
  res <- run_cli(c(input, "1", "0.3", "1.5", "--no-plot", file.path(dir, "nan.gz")))
  expect_identical(res$status, 0L)
  expect_identical(res$stderr, "dorvane-fit: dropped 4 rows with missing values in w1, w2")
  gz <- file.path(dir, "nan-posterior.csv.gz")
  expect_true(any(grepl("posterior table: .*nan-posterior.csv.gz", res$stdout)))
  expect_identical(readBin(gz, "raw", 2L), as.raw(c(0x1f, 0x8b)))
  post <- read.csv(gzfile(gz))
  expect_equal(post$prob, predict(dorvane_fit(example[-(1:4), ], sigma = c(1, 0.3, 1.5)))$prob,
    tolerance = 1e-12)

  comma <- file.path(dir, "comma.csv")
  writeLines(chartr(",.", ";,", readLines(example_csv)), comma)
  res <- run_cli(c(comma, "1", "0.3", "1.5", "--no-plot", file.path(dir, "comma")))
  expect_identical(res$status, 1L)
  expect_match(res$stderr, "is not numeric \\(row 1: '.*,.*'\\); the file seems to use decimal commas: give --dec ,$")
  res <- run_cli(c(comma, "1", "0.3", "1.5", "--no-plot", "--dec", ",", file.path(dir, "comma")))
  expect_identical(res$status, 0L)
  post <- read.csv(file.path(dir, "comma-posterior.csv"))
  expect_equal(post[c("w1", "w2")], example, tolerance = 1e-15)
  expect_equal(post$prob, predict(dorvane_fit(example, sigma = c(1, 0.3, 1.5)))$prob, tolerance = 1e-12)
})

test_that("fwrite is retried with one thread when its buffers cannot be allocated", {
  calls <- list()
  short_of_memory <- function(x, file, ...) {
    calls[[length(calls) + 1L]] <<- list(...)
    if (is.null(list(...)$nThread)) stop("Unable to allocate 8176 MB * 7 thread buffers")
    data.table::fwrite(x, file, ...)
  }
  path <- tempfile(fileext = ".csv")
  expect_message(dorvane:::write_table(list(a = 1:3), path, FALSE, fwrite = short_of_memory),
    "memory is short for writing with [0-9]+ threads")
  expect_identical(calls[[2]][c("nThread", "buffMB")], list(nThread = 1L, buffMB = 1L))
  expect_identical(read.csv(path)$a, 1:3)
  expect_error(dorvane:::write_table(list(a = 1), path, FALSE, fwrite = function(...) stop("disk full")),
    "disk full")
})

test_that("the command line's fit carries the CSV's column names as dorvane_fit(data =) does", {
  dir <- new_dir()
  tissues <- tissues_data(800, seed = 4)
  input <- file.path(dir, "tissues.csv")
  utils::write.csv(tissues, input, row.names = FALSE)
  args <- c(input, "--w1-col", "beta_liver", "--w2-col", "beta_muscle", "--se1-col", "se_liver", "--se2-col",
    "se_muscle", "--cor", "0", file.path(dir, "out"))
  opts <- dorvane:::cli_parse(args)
  fit <- dorvane:::fit_pairs(opts, dorvane:::read_input(opts, dir))
  want <- dorvane_fit(data = read.csv(input), w1 = "beta_liver", w2 = "beta_muscle", se1 = "se_liver",
    se2 = "se_muscle", cor = 0)
  expect_equal(coef(fit), coef(want), tolerance = 1e-12)
  expect_identical(fit$columns, want$columns)
  expect_identical(dorvane:::fit_coordinates(fit), c("beta_liver", "beta_muscle"))
  # The summary it prints names the single-coordinate shapes so too.
  res <- run_cli(args)
  expect_identical(res$status, 0L, info = paste(res$stderr, collapse = "\n"))
  expect_true(any(grepl("^ *beta_liver ", res$stdout)))
  expect_false(any(grepl("^ *w1 ", res$stdout)))
})

test_that("--null reaches the fit, and a misspelt one is refused", {
  dir <- new_dir()
  # w1's noise 20 % wider than the sigma given says.
  set.seed(31)
  n <- 6000
  th <- ifelse(stats::runif(n) < 0.1, 3 * stats::rnorm(n), 0)
  d <- data.frame(w1 = th + 1.2 * stats::rnorm(n), w2 = th + stats::rnorm(n))
  input <- file.path(dir, "wide.csv")
  utils::write.csv(d, input, row.names = FALSE)
  res <- run_cli(c(input, "1", "0", "1", file.path(dir, "checked"), "--null", "checked", "--no-plot"))
  expect_identical(res$status, 0L, info = paste(res$stderr, collapse = "\n"))
  fit <- suppressWarnings(dorvane_fit(d, sigma = c(1, 0, 1), null = "checked"))
  expect_gt(fit$null_widths[1], 1.1)
  expect_equal(read.csv(file.path(dir, "checked-posterior.csv"))$prob, predict(fit)$prob, tolerance = 1e-12)
  expect_true(any(grepl("wider than the standard errors say: w1's", res$stderr, fixed = TRUE)))
  res <- run_cli(c(input, "1", "0", "1", file.path(dir, "bad"), "--null", "checkd", "--no-plot"))
  expect_false(res$status == 0L)
  expect_true(any(grepl("--null must be one of theoretical, checked, empirical, not 'checkd'", res$stderr,
    fixed = TRUE)))
})
