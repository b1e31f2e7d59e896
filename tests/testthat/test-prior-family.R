# A prior family is one object and one registration. The toy family here
# (V = v I, one free variance, fitted by optim() on the public likelihood)
# goes through dorvane_fit(), predict(), print(), summary() and plot()
# without anything of its own under R/, and the inference methods it does
# not declare refuse it by name.

toy_posterior_chunk <- function(w1, w2, fit, se) {
  # Each chunk's standard errors come with its pairs.
  stopifnot(is.null(se) || (length(se$se1) == length(w1) && length(se$se2) == length(w1)))
  v <- dorvane:::packed(fit$vprior)
  s <- dorvane:::packed(fit$sigma)
  odds <- dorvane_odds(w1, w2, v, s, coef(fit)[["p"]])
  prob <- odds$prob
  m <- dorvane_postmean(w1, w2, v, s, 1)
  cond_sd <- sqrt(diag(solve(solve(fit$vprior) + solve(fit$sigma))))
  lfdr <- 1 / (1 + odds$odds)
  out <- list(prob = prob, odds = odds$odds, lfdr = lfdr)
  for (j in 1:2) {
    out[[paste0("mean", j)]] <- prob * m[, j]
    out[[paste0("sd", j)]] <- sqrt(prob * cond_sd[j]^2 + prob * lfdr * m[, j]^2)
    out[[paste0("lfsr", j)]] <- lfdr + prob * pnorm(-abs(m[, j]) / cond_sd[j])
  }
  out
}

toy_fit <- function(d, sigma, settings) {
  if (length(settings$fixed)) stop("the toy prior holds nothing fixed", call. = FALSE)
  par_of <- function(t) c(plogis(t[1]), exp(t[2]), 0, exp(t[2]))
  objective <- function(t) {
    dorvane_negloglik(par_of(t), sigma, d$w1, d$w2) - (settings$nullweight - 1) * log1p(-plogis(t[1]))
  }
  opt <- stats::optim(c(0, 0), objective, control = list(reltol = 1e-12))
  par <- par_of(opt$par)
  list(
    coefficients = c(p = par[1], v = par[2]),
    vprior = matrix(c(par[2], 0, 0, par[2]), 2, 2, dimnames = list(c("w1", "w2"), c("w1", "w2"))),
    loglik = -dorvane_negloglik(par, sigma, d$w1, d$w2),
    nullweight = settings$nullweight, fixed = NULL, convergence = opt$convergence,
    message = "Nelder-Mead", diagnostics = character(0)
  )
}

with_toy_family <- function(code) {
  dorvane:::register_prior("toy", list(fit = toy_fit, posterior_chunk = toy_posterior_chunk))
  on.exit(rm("toy", envir = dorvane:::prior_registry))
  force(code)
}

test_that("a family registered from outside fits, predicts, prints and plots", {
  with_toy_family({
    sigma <- c(1, 0.3, 1.5)
    d <- dorvane_simulate(3000, 0.2, c(4, 0, 4), sigma, seed = 8)
    fit <- dorvane_fit(d[c("w1", "w2")], sigma = sigma, prior = "toy")
    expect_identical(fit$prior, "toy")
    expect_named(coef(fit), c("p", "v"))
    expect_equal(coef(fit)[["v"]], 4, tolerance = 0.2)
    # The family's posterior columns get the shared error rates and ids; at
    # the same prior they are the normal family's.
    table <- predict(fit)
    normal <- dorvane:::posterior_table(d, known_prior(coef(fit)[["p"]],
      dorvane:::packed(fit$vprior), sigma), 16000L)
    given <- c("prob", "odds", "mean1", "mean2", "lfdr", "sd1", "sd2", "lfsr1", "lfsr2")
    expect_equal(as.list(table[given]), as.list(normal[given]), tolerance = 1e-12)
    # Columns the family does not give are missing, not guessed.
    expect_true(all(is.na(unlist(table[setdiff(names(normal), given)]))))
    expect_true(all(c("qvalue", "svalue1", "svalue2") %in% names(table)))
    expect_gt(nrow(dorvane_discoveries(fit, fdr = 0.1)), 0)
    expect_output(print(fit), "dorvane fit to 3000 pairs")
    expect_output(print(summary(fit)), "Prior:")
    expect_identical(attr(logLik(fit), "df"), 2L)
    png(tmp <- tempfile(fileext = ".png"))
    on.exit(unlink(tmp), add = TRUE)
    expect_invisible(plot(fit, fdr = 0.1))
    dev.off()
    # What the family does not declare is refused, naming it.
    for (call in list(quote(confint(fit)), quote(profile(fit)), quote(anova(fit, fit)),
      quote(vcov(fit)), quote(dorvane_signal_test(fit, B = 2)), quote(simulate(fit)))) {
      expect_error(eval(call), "toy prior", info = deparse(call))
    }
    expect_error(dorvane_fit(d[c("w1", "w2")], sigma = sigma, prior = "toy", fixed = c(v = 1)), "nothing fixed")
  })
})

test_that("a family sees the standard errors of estimates, chunk by chunk", {
  with_toy_family({
    z <- dorvane_simulate(2500, 0.2, c(4, 0, 4), c(1, 0.2, 1), seed = 4)
    se <- seq(0.5, 2, length.out = 2500)
    seen <- NULL
    chunk <- toy_posterior_chunk
    dorvane:::register_prior("toy", list(fit = function(d, sigma, settings) {
      seen <<- settings$se
      toy_fit(d, sigma, settings)
    }, posterior_chunk = chunk))
    fit <- dorvane_fit(z$w1 * se, z$w2 * se, se1 = se, se2 = se, cor = 0.2, prior = "toy",
      control = list(chunk_size = 1000))
    expect_identical(seen, list(se1 = se, se2 = se))
    table <- predict(fit)
    expect_equal(table$mean1, table$z_mean1 * se)
  })
})

test_that("an unknown prior family or a bad one is an error naming it", {
  d <- read.csv(system.file("extdata", "pairs.csv", package = "dorvane"))
  expect_error(dorvane_fit(d, sigma = c(1, 0, 1), prior = "laplace"), "`prior` must be one of \"mixture\", \"normal\"")
  expect_error(dorvane:::register_prior("bad", list(fit = toy_fit)), "posterior_chunk")
  expect_error(dorvane:::register_prior("bad", list(fit = toy_fit, posterior_chunk = toy_posterior_chunk, plot = 1)),
    "unknown elements: plot")
  forged <- dorvane_fit(d, sigma = c(1, 0, 1), prior = "normal")
  forged$prior <- "laplace"
  expect_error(predict(forged), "`fit\\$prior` must be one of")
})

test_that("a family's own elements decide its effect scales and where the noise correlation comes from", {
  z <- dorvane_simulate(1500, 0.2, c(4, 0, 4), c(1, 0.2, 1), seed = 6)
  se <- seq(0.5, 2, length.out = 1500)
  seen <- NULL
  spy_fit <- function(d, sigma, settings) {
    seen <<- settings
    toy_fit(d, sigma, settings)
  }
  toy <- function(...) {
    dorvane:::register_prior("toy", list(fit = spy_fit, posterior_chunk = toy_posterior_chunk, ...))
  }
  est <- function(...) suppressWarnings(dorvane_fit(z$w1 * se, z$w2 * se, se1 = se, se2 = se, prior = "toy", ...))
  with_toy_family({
    # Undeclared: the z model only, and `cor` is required.
    toy()
    expect_identical(est(cor = 0.2)$effect_scale, "z")
    expect_error(est(cor = 0.2, effect_scale = "own"), "`effect_scale` must be \"z\" for the toy prior", fixed = TRUE)
    expect_error(est(), "`cor` must be given for the toy prior, which does not estimate it", fixed = TRUE)
    # Its own scales and its own estimate of the correlation, which the
    # fit then holds as its noise.
    toy(default_effect_scale = "own", effect_scales = c("own", "z"), noise_cor = function(d, se, settings) 0.25)
    fit <- est()
    expect_identical(fit$effect_scale, "own")
    expect_identical(c(fit$cor, fit$sigma[1, 2]), c(0.25, 0.25))
    expect_true(fit$cor_estimated)
    expect_false(seen$cor_missing)
    # A family that estimates it with its prior is asked to, also under the
    # empirical null with `cor` given.
    toy(estimates_cor = TRUE)
    est()
    expect_true(seen$cor_missing)
    est(cor = 0.2, null = "empirical")
    expect_true(seen$cor_missing)
    est(cor = 0.2)
    expect_false(seen$cor_missing)
  })
})
