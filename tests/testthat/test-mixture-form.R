# The mixture's grid (every shape at every scale, the data's own among
# them when the data can resolve it) and its weights, each kept only where
# BIC supports it.

mx <- function(name) get(name, envir = asNamespace("dorvane"))

test_that("a coordinate without effects gets no sign, and shared effects keep the single-coordinate shapes", {
  # Every effect in w1 alone: the normal prior's V comes out near rank one
  # with a negligible sd in w2, a shape under which w2 would take w1's sign.
  set.seed(1)
  n <- 20000
  th1 <- ifelse(stats::runif(n) < 0.1, 3 * stats::rnorm(n), 0)
  absent <- list(b1 = th1 + stats::rnorm(n), b2 = stats::rnorm(n))
  cases <- list(absent = absent, three_part = three_part_data(20000, 5))
  for (name in names(cases)) {
    x <- cases[[name]]
    fit <- dorvane_fit(x$b1, x$b2, sigma = c(1, 0, 1))
    comp <- fit$components
    # No component is near singular in one coordinate without being so.
    small <- pmin(comp$u11, comp$u22) / pmax(comp$u11, comp$u22)
    expect_true(all(small[comp$kind != "null"] == 0 | small[comp$kind != "null"] > 0.01), label = name)
    # logLik counts the weights, and the data's shape where it carries weight.
    expect_identical(attr(logLik(fit), "df"), nrow(comp) - 1L + 3L * any(comp$kind == "data"))
    lists <- predict(fit)
    if (name == "absent") {
      expect_identical(sum(lists$svalue2 <= 0.05), 0L)
      expect_gt(sum(lists$svalue1 <= 0.05), 300)
    } else {
      # Each single-coordinate share is 0.03 in truth.
      shares <- coef(fit)
      expect_gt(min(shares[["only_w1"]], shares[["only_w2"]]), 0.015)
    }
  }
  # The grid takes such a shape at its singular limit and keeps one it can
  # resolve as it is.
  grid <- function(shape) mx("mixture_components")(c(1, 2), data_shape = shape)
  expect_false("data" %in% grid(c(8.6, -0.032, 0.00012))$kind)
  kept <- grid(c(4, 1.2, 2))
  expect_equal(kept$u22[kept$kind == "data"] / kept$u11[kept$kind == "data"], c(0.5, 0.5))
})

test_that("every weight the fit keeps raises the log-likelihood by more than BIC's penalty", {
  d <- three_part_data(20000, 6)
  md <- mixture_input(d$b1, d$b2, 1, 1, 0)
  m <- mx("fit_mixture_data")(md, FALSE, "effect", 10, dorvane_control())
  ll <- mx("mixture_loglik_matrix")(md, data.frame(m$components), extra = 1L)
  kept <- mx("mixture_weights")(ll, 10, dorvane_control()$mixsqp)
  for (k in seq_len(nrow(m$components))[-1L]) {
    without <- mx("mixture_weights")(ll[, -k, drop = FALSE], 10, dorvane_control()$mixsqp)
    expect_gt(kept$loglik - without$loglik, log(md$n) / 2, label = m$components$kind[k])
  }
  # The unpruned maximum-likelihood weights take more from the null (here
  # 0.114 against 0.102 drawn); the pruned share stays within two of its
  # standard deviations over data sets of this design (0.006 in
  # bench/mixture's three-part scenario) of the drawn share.
  grid <- function(step) mx("mixture_grid_for")(md, step, mx("normal_prior_shape")(md, 10, dorvane_control()))
  unpruned <- mx("fit_mixture_weights")(md, grid, 10, dorvane_control())
  expect_lt(1 - m$weights[1], 1 - unpruned$weights[1])
  expect_lt(abs(1 - m$weights[1] - mean(d$th1 != 0 | d$th2 != 0)), 0.012)
})
