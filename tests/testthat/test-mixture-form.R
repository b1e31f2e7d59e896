# The mixture's form (the full grid or a scale mixture of the data's
# shape) and its weights, each kept only where BIC supports it.

mx <- function(name) get(name, envir = asNamespace("dorvane"))

# Pairs from one normal slab: 10 % signal, V = [[4, 1.2], [1.2, 2]],
# noise correlation 0.3.
normal_slab_data <- function(n, seed) {
  set.seed(seed)
  signal <- stats::runif(n) < 0.1
  x1 <- stats::rnorm(n)
  x2 <- stats::rnorm(n)
  th1 <- ifelse(signal, 2 * x1, 0)
  th2 <- ifelse(signal, sqrt(2) * (0.3 / sqrt(2) * x1 + sqrt(1 - 0.045) * x2), 0)
  e1 <- stats::rnorm(n)
  e2 <- 0.3 * e1 + sqrt(1 - 0.09) * stats::rnorm(n)
  list(b1 = th1 + e1, b2 = th2 + e2, th1 = th1, th2 = th2)
}

test_that("one normal slab gets the scale mixture of its shape, shared and single-coordinate effects the full grid", {
  cases <- list(
    slab = list(data = normal_slab_data(20000, 4), r = 0.3, form = "scale"),
    three_part = list(data = three_part_data(20000, 5), r = 0, form = "full")
  )
  for (name in names(cases)) {
    x <- cases[[name]]
    sigma <- c(1, x$r, 1)
    fit <- dorvane_fit(x$data$b1, x$data$b2, sigma = sigma)
    expect_identical(fit$form, x$form, label = name)
    expect_lt(fit$bic_by_form[[x$form]], fit$bic_by_form[[setdiff(c("full", "scale"), x$form)]])
    # What is printed is what was fitted, and logLik counts its weights.
    expect_output(print(fit), mx("mixture_forms")[[x$form]], fixed = TRUE)
    expect_identical(attr(logLik(fit), "df"), nrow(fit$components) - 1L)
    shares <- coef(fit)
    if (x$form == "scale") {
      expect_true(all(fit$components$kind %in% c("null", "data")))
      expect_identical(shares[["only_w1"]] + shares[["only_w2"]], 0)
    } else {
      # Each single-coordinate share is 0.03 in truth.
      expect_gt(min(shares[["only_w1"]], shares[["only_w2"]]), 0.015)
    }
  }
})

test_that("every weight the fit keeps raises the log-likelihood by more than BIC's penalty", {
  d <- three_part_data(20000, 6)
  md <- mx("mixture_input")(d$b1, d$b2, 1, 1, 0)
  m <- mx("fit_mixture_data")(md)
  ll <- mx("mixture_loglik_matrix")(md, data.frame(m$components), extra = 1L)
  kept <- mx("mixture_weights")(ll, 10)
  for (k in seq_len(nrow(m$components))[-1L]) {
    without <- mx("mixture_weights")(ll[, -k, drop = FALSE], 10)
    expect_gt(kept$loglik - without$loglik, log(md$n) / 2, label = m$components$kind[k])
  }
  # The unpruned maximum-likelihood weights take more from the null (here
  # 0.114 against 0.102 drawn); the pruned share stays within two of its
  # standard deviations over data sets of this design (0.006 in
  # bench/mixture's three-part scenario) of the drawn share.
  grid <- function(step) mx("mixture_grid_for")(md, step, mx("normal_prior_shape")(md, 10))
  unpruned <- mx("fit_mixture_weights")(md, grid, 10)
  expect_lt(1 - m$weights[1], 1 - unpruned$weights[1])
  expect_lt(abs(1 - m$weights[1] - mean(d$th1 != 0 | d$th2 != 0)), 0.012)
})

test_that("the form with the lower BIC wins, and the full grid stands where the data's shape is missing", {
  w <- function(loglik, k) list(loglik = loglik, weights = rep(1 / k, k))
  n <- 1000
  cases <- list(
    # form, full (loglik, weights), scale (loglik, weights) or NULL
    list("scale", w(-100, 5), w(-101, 2)), # 2 log-likelihood units for 3 weights: too few
    list("full", w(-100, 5), w(-120, 2)),
    list("scale", w(-100, 2), w(-100, 2)), # a tie: the simpler family
    list("full", w(-100, 5), NULL)
  )
  for (case in cases) {
    chosen <- mx("choose_mixture_form")(case[[2]], case[[3]], n)
    expect_identical(chosen$form, case[[1]])
    full <- case[[2]]
    expect_equal(chosen$bic[["full"]], -2 * full$loglik + (length(full$weights) - 1) * log(n))
  }
})
