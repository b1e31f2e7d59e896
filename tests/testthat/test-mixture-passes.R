# The compiled passes against the vectorised R code they replaced
# (helper-mixture-passes.R), on the data that take the unusual paths.

mx <- function(name) get(name, envir = asNamespace("dorvane"))

# Strong pairs (|z| = 80, one coordinate or both) among ordinary ones, and
# components of every rank: the grid's (the null, one-coordinate shapes,
# shared shapes) and a rank-one shared component of correlation 1.
passes_cases <- function() {
  d <- three_part_data(700, 21)
  d$b1[1:4] <- c(80, -80, 0, 80)
  d$b2[1:4] <- c(0, 80, -80, -80)
  se <- log_uniform_ses(700)
  rank_one <- data.frame(kind = "shared", rho = 1, scale = 2, u11 = 4, u12 = 4, u22 = 4, det_u = 0)
  cases <- list(
    common = mixture_input(d$b1, d$b2, 1, 1, 0.3),
    per_pair = mixture_input(d$b1 * se$se1, d$b2 * se$se2, se$se1, se$se2, -0.4),
    z_model = mixture_input(d$b1 * se$se1, d$b2 * se$se2, se$se1, se$se2, 0.6, "z")
  )
  lapply(cases, function(md) {
    grid <- mx("mixture_grid_for")(md, 2)
    comp <- rbind(grid[, names(rank_one)], rank_one)
    list(md = md, comp = comp, log_pi = log(seq_len(nrow(comp)) / sum(seq_len(nrow(comp)))))
  })
}

test_that("the compiled log densities and log marginals equal the R passes, singular components and |z| = 80 included", {
  for (name in names(cases <- passes_cases())) {
    case <- cases[[name]]
    md <- case$md
    comp <- case$comp
    expect_true(any(comp$det_u == 0 & comp$u11 > 0) && any(comp$u22 == 0 & comp$u11 > 0), info = name)
    ll <- mx("mixture_loglik_matrix")(md, comp, extra = 1L)
    expect_equal(ll, reference_loglik_matrix(md, comp, extra = 1L), tolerance = 1e-12, info = name)
    idx <- c(3L, 1L, 500L)
    expect_equal(mx("mixture_loglik_matrix")(md, comp, idx), ll[idx, ], tolerance = 0, info = name)
    per_pair <- mx("mixture_log_marginal")(md, comp, case$log_pi, per_pair = TRUE)
    reference <- reference_log_marginal(md, comp, case$log_pi)
    # The strong pairs' null densities underflow: only the log domain
    # keeps their marginals.
    expect_true(all(is.finite(per_pair)) && all(ll[1:4, 1] < -1000), info = name)
    expect_equal(per_pair, reference, tolerance = 1e-12, info = name)
    totals <- c(sum(reference), sum(ll[seq_len(md$n), 1]))
    expect_equal(mx("mixture_log_marginal")(md, comp, case$log_pi), totals, tolerance = 1e-12, info = name)
    expect_equal(mx("mixture_total_logliks")(md, comp, exp(case$log_pi), chunk_size = 128L), totals,
      tolerance = 1e-12, info = name)
  }
})

test_that("rows are scaled and summed in the log domain as the R code did, non-finite rows included", {
  set.seed(3)
  x <- matrix(stats::rnorm(300 * 5, sd = 400), 300, 5)
  x[1, ] <- -Inf
  x[2, 3] <- NaN
  x[3, ] <- c(-Inf, -1e4, -Inf, -2e4, -Inf)
  x[4, 2] <- Inf
  top <- mx("row_max")(x)
  scaled <- mx("scale_rows")(x)
  expect_equal(scaled$top, top, tolerance = 0)
  expect_equal(scaled$scaled, exp(x - top), tolerance = 0)
  lse <- mx("row_logsumexp")(x)
  expect_equal(lse, reference_row_logsumexp(x), tolerance = 1e-15)
  expect_identical(lse[c(1, 3)], c(-Inf, -1e4))
  expect_true(is.nan(lse[4]) && is.na(lse[2]))
  expect_identical(mx("row_logsumexp")(x[, 0]), rep(-Inf, 300))
})

test_that("a fit on a subsample sums its log-likelihoods over all pairs once its components are final", {
  d <- three_part_data(4000, 5)
  md <- mixture_input(d$b1, d$b2, 1, 1, 0.2)
  count <- new.env()
  count$passes <- 0L
  ns <- asNamespace("dorvane")
  suppressMessages(trace("mixture_total_logliks", bquote(assign("passes", .(count)$passes + 1L, envir = .(count))),
    print = FALSE, where = ns))
  on.exit(suppressMessages(untrace("mixture_total_logliks", where = ns)))
  control <- dorvane_control(mixture_coarse_n = 500L, mixture_refit_n = 1000L, chunk_size = 700L)
  fit <- mx("fit_mixture_data")(md, FALSE, "effect", 10, control)
  # One pass for the one grid, none before the pruning, and the null's
  # total from the same pass (this fit keeps its single-coordinate shapes,
  # so none are put back and refitted); at this size a second once
  # Laplace's rule has moved the weights (mixture-fit.R).
  expect_identical(count$passes, 2L)
  expect_equal(fit$loglik, sum(reference_log_marginal(md, fit$components, log(fit$weights))), tolerance = 1e-12)
  expect_equal(fit$null_loglik, sum(reference_logdens(md, fit$components, 1L)), tolerance = 1e-12)
  expect_equal(fit$penalized_loglik, fit$loglik + 9 * log(fit$weights[1]), tolerance = 1e-12)
})

test_that("the compiled posterior table equals the R code, singular components and |z| = 80 included", {
  for (name in names(cases <- passes_cases())) {
    case <- cases[[name]]
    md <- case$md
    pi <- exp(case$log_pi)
    # The difference in units of one number each, and in per-pair ones.
    units <- list(common = list(0.7, 1.3), per_pair = list(md$ref[1] / md$a1, 2 * md$ref[2] / md$a2))
    for (unit_name in names(units)) {
      info <- paste(name, unit_name)
      got <- mx("mixture_posterior_chunk")(md, case$comp, pi, unit = units[[unit_name]])
      want <- reference_posterior_chunk(md, case$comp, pi, unit = units[[unit_name]])
      expect_named(got, names(want))
      # The same arithmetic, R's pnorm() for the tails: the same bits.
      for (col in names(want)) expect_identical(got[[col]], rep_len(want[[col]], md$n), info = paste(info, col))
      # Each column alone has its bits in the whole table.
      alone <- mx("mixture_posterior_chunk")(md, case$comp, pi, unit = units[[unit_name]], columns = "lfsr2")
      expect_identical(alone, got["lfsr2"], info = info)
      expect_true(all(got$lfsr1[1:4] <= 1 & got$lfsr_diff <= 1), info = info)
    }
    expect_identical(mx("mixture_lfdr")(md, case$comp, pi), got$lfdr, info = name)
  }
})

test_that("a mixture of the null alone gives no signal, and a one-pair chunk the same bits as in a block", {
  md <- mx("mixture_data")(c(0.5, 80, -3), c(-1, 0, 80), 1, 1, 0.3, c(1, 1))
  null <- data.frame(u11 = 0, u12 = 0, u22 = 0, det_u = 0)
  alone <- mx("mixture_posterior_chunk")(md, null, 1)
  expect_identical(alone$lfdr, c(1, 1, 1))
  expect_identical(c(alone$prob, alone$odds, alone$mean1, alone$sd2, alone$prob_shared), double(15))
  expect_identical(c(alone$lfsr1, alone$lfsr_diff, alone$lfdr_only1), rep(1, 9))
  case <- passes_cases()$per_pair
  full <- mx("mixture_posterior_chunk")(case$md, case$comp, exp(case$log_pi))
  one <- mx("mixture_posterior_chunk")(mx("mixture_rows")(case$md, 300L), case$comp, exp(case$log_pi))
  expect_identical(one, lapply(full, `[`, 300L))
})

test_that("the z-scores' bins are those of the R code they replaced, at the edges of every bin", {
  bins <- mx("null_width_bins")
  set.seed(14)
  # Halves of a hundredth (rounded to even), 8 and just past it, the far
  # keys' own halves, non-finite values, and quotients that overflow.
  edges <- c((0:1600) / 200, 8, 8 + 1e-12, exp((2080:2090 + 0.5) / 1000), -3.005, NA, NaN, Inf, -Inf, 0, -0)
  cases <- list(
    list(w = c(edges, stats::rnorm(3000, sd = 3), stats::rt(500, 1)), scale = 1),
    list(w = 1e-3 * c(edges, stats::rnorm(3000)), scale = 1e-3),
    list(w = c(1e300, -1e300, 1, 2), scale = 1e-10),
    list(w = stats::rnorm(50), scale = 0.7),
    list(w = c(NA, Inf), scale = 1),
    list(w = double(0), scale = 1)
  )
  for (x in cases) expect_identical(bins(x$w, x$scale), reference_null_width_bins(x$w / x$scale))
})
