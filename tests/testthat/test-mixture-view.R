# The mixture's view of the data: a chunk of the pairs, viewed on its fit's
# reference scales, is bit for bit the rows of the whole data's view, as
# the posterior's and the workers' chunks rely on.

test_that("a chunk's view on the fit's scales is the whole view's rows, for every noise model", {
  mx <- function(name) get(name, envir = asNamespace("dorvane"))
  set.seed(3)
  n <- 50
  d <- list(w1 = stats::rnorm(n, 0, 2), w2 = stats::rnorm(n))
  se <- list(se1 = exp(stats::runif(n, -1, 1)), se2 = exp(stats::runif(n, -1, 1)))
  sigma <- c(2.25, 0.3, 0.49)
  cases <- list(
    one_sigma = list(sigma = sigma, se = NULL, model = "effect"),
    own_scale = list(sigma = NULL, se = se, model = "effect"),
    z_scale = list(sigma = NULL, se = se, model = "z")
  )
  for (name in names(cases)) {
    case <- cases[[name]]
    whole <- mx("mixture_view")(d, case$sigma, case$se, 0.2, case$model)
    # A single pair too: its own median would be its own standard error.
    for (idx in list(5:20, 7L)) {
      rows <- mx("mixture_rows")(whole, idx, products = FALSE)
      chunk <- mx("mixture_view")(lapply(d, `[`, idx), case$sigma, if (!is.null(case$se)) lapply(case$se, `[`, idx),
        0.2, case$model, whole$ref)
      for (field in c("z1", "z2", "a1", "a2", "r")) {
        expect_identical(chunk[[field]], rows[[field]], info = paste(name, field, length(idx)))
      }
    }
  }
  # The likelihood of z-scores in the data's units: one sigma shifts it by
  # n log(s1 s2), per-pair standard errors by the sum of their logs.
  expect_equal(mx("mixture_view")(d, sigma, NULL, 0)$log_jacobian, n * (log(1.5) + log(0.7)))
  expect_equal(mx("mixture_view")(d, NULL, se, 0)$log_jacobian, sum(log(se$se1) + log(se$se2)))
})
