# The truths of the calibration study. None is drawn from the package's
# normal prior except (a), and none from the mixture's grid: shapes, scales
# and tails are chosen off it. Each scenario draws one data set of n pairs
# from a seed and returns the estimates b1, b2, their standard errors (one
# number each, or one per pair), the true noise correlation, the one the
# methods are given (NULL: estimate it), the true effects and the
# generating prior as mixture components (effect units; NULL where it is
# not a finite normal mixture that the posterior code can take).

# The RNG seed of data set `seed` of `scenario`: one per (scenario, data
# set), so the data do not depend on the order the tasks run in.
study_seed <- function(scenario, seed) 1e4 * match(scenario, names(scenarios)) + seed

component <- function(u11, u12, u22, rank_one = FALSE) {
  data.frame(kind = "data", rho = u12 / sqrt(u11 * u22), scale = sqrt(max(u11, u22)),
    u11 = u11, u12 = u12, u22 = u22, det_u = if (rank_one) 0 else u11 * u22 - u12 * u12)
}
null_component <- function() {
  data.frame(kind = "null", rho = NA, scale = 0, u11 = 0, u12 = 0, u22 = 0, det_u = 0)
}
only_w1 <- function(v) transform(component(v, 0, 1, TRUE), kind = "w1", rho = NA, u22 = 0)
only_w2 <- function(v) transform(component(1, 0, v, TRUE), kind = "w2", rho = NA, u11 = 0, scale = sqrt(v))

# Draws from a finite normal mixture (components, weights) in effect units.
draw_mixture <- function(n, comp, w) {
  k <- sample.int(nrow(comp), n, TRUE, w)
  z1 <- stats::rnorm(n)
  z2 <- stats::rnorm(n)
  th1 <- th2 <- double(n)
  for (j in seq_len(nrow(comp))) {
    at <- k == j
    if (!any(at) || comp$kind[j] == "null") next
    u <- comp[j, ]
    s1 <- sqrt(u$u11)
    s2 <- sqrt(u$u22)
    rho <- if (s1 > 0 && s2 > 0) u$u12 / (s1 * s2) else 0
    th1[at] <- s1 * z1[at]
    th2[at] <- s2 * (rho * z1[at] + sqrt(max(0, 1 - rho * rho)) * z2[at])
  }
  list(th1 = th1, th2 = th2)
}

# A scale mixture N(0, g S) with g from `qg` (quantile function),
# discretised at m quantiles for the oracle.
scale_mixture <- function(p, S, qg, m = 100) {
  g <- qg((seq_len(m) - 0.5) / m)
  comp <- do.call(rbind, lapply(g, function(gi) component(gi * S[1], gi * S[2], gi * S[3])))
  list(components = rbind(null_component(), comp), weights = c(1 - p, rep(p / m, m)))
}

noise <- function(n, r, se1, se2) {
  e1 <- stats::rnorm(n)
  e2 <- r * e1 + sqrt(1 - r * r) * stats::rnorm(n)
  list(e1 = e1 * se1, e2 = e2 * se2)
}

from_prior <- function(n, prior, r = 0, se1 = 1, se2 = 1, cor_given = r, scale_model = "effect") {
  th <- draw_mixture(n, prior$components, prior$weights)
  if (scale_model == "z") th <- list(th1 = th$th1 * se1, th2 = th$th2 * se2)
  e <- noise(n, r, se1, se2)
  list(b1 = th$th1 + e$e1, b2 = th$th2 + e$e2, se1 = se1, se2 = se2, cor = r, cor_given = cor_given,
    th1 = th$th1, th2 = th$th2, oracle = prior, oracle_scale = scale_model)
}

three_part <- list(components = rbind(null_component(), only_w1(9), only_w2(9), component(9, 8.1, 9)),
  weights = c(0.9, 0.03, 0.03, 0.04))
log_uniform_se <- function(n) exp(stats::runif(n, log(0.1), log(3)))

scenarios <- list(
  a_normal = function(n) from_prior(n, list(components = rbind(null_component(), component(4, 1.2, 2)),
    weights = c(0.9, 0.1)), r = 0.3),
  b_three_part = function(n) from_prior(n, three_part),
  c_t3 = function(n) {
    prior <- scale_mixture(0.1, c(4, 2, 4), function(u) 3 / stats::qchisq(1 - u, 3))
    d <- from_prior(n, prior)
    # Exact multivariate t draws for the data; the oracle is discretised.
    sig <- d$th1 != 0 | d$th2 != 0
    g <- 3 / stats::rchisq(sum(sig), 3)
    z1 <- stats::rnorm(sum(sig))
    z2 <- 0.5 * z1 + sqrt(0.75) * stats::rnorm(sum(sig))
    e <- noise(n, 0, 1, 1)
    d$th1[sig] <- 2 * sqrt(g) * z1
    d$th2[sig] <- 2 * sqrt(g) * z2
    d$b1 <- d$th1 + e$e1
    d$b2 <- d$th2 + e$e2
    d
  },
  c_laplace = function(n) from_prior(n, scale_mixture(0.1, c(4, 2, 4), function(u) stats::qexp(u))),
  d_near_rank_one = function(n) from_prior(n, list(components = rbind(null_component(), component(9, 0.98 * 6, 4)),
    weights = c(0.9, 0.1))),
  d_rank_one = function(n) from_prior(n, list(components = rbind(null_component(), component(9, 5.4, 3.24, TRUE)),
    weights = c(0.9, 0.1))),
  e_tiny_and_large = function(n) from_prior(n, list(
    components = rbind(null_component(), component(0.09, 0.045, 0.09), component(16, 8, 16)),
    weights = c(0.58, 0.4, 0.02))),
  f_per_pair_se = function(n) from_prior(n, list(components = rbind(null_component(), component(1, 0.5, 1)),
    weights = c(0.9, 0.1)), se1 = log_uniform_se(n), se2 = log_uniform_se(n)),
  g_scaling_with_se = function(n) from_prior(n, list(components = rbind(null_component(), component(9, 4.5, 9)),
    weights = c(0.9, 0.1)), se1 = log_uniform_se(n), se2 = log_uniform_se(n), scale_model = "z"),
  h_noise_cor = function(n) from_prior(n, three_part, r = 0.4, se1 = rep(1, n), se2 = rep(1, n), cor_given = NULL),
  i_noise_common = function(n) from_prior(n, list(components = null_component(), weights = 1), r = 0.3),
  i_noise_per_pair = function(n) from_prior(n, list(components = null_component(), weights = 1),
    se1 = log_uniform_se(n), se2 = log_uniform_se(n)),
  j_outliers = function(n) {
    d <- from_prior(n, list(components = rbind(null_component(), component(4, 1, 4)), weights = c(0.8, 0.2)))
    at <- sample.int(n, 5)
    big1 <- sample(c(-1, 1), 5, TRUE) * stats::runif(5, 200, 1000)
    big2 <- sample(c(-1, 1), 5, TRUE) * stats::runif(5, 200, 1000)
    d$b1[at] <- d$b1[at] - d$th1[at] + big1
    d$b2[at] <- d$b2[at] - d$th2[at] + big2
    d$th1[at] <- big1
    d$th2[at] <- big2
    d$oracle <- NULL
    d
  }
)

# Truths that test what the data can tell: a coordinate with no effect at
# all, standard errors that are wrong, a noise correlation given wrongly,
# small samples, t noise. Their seeds are their own (study_seed() numbers
# scenarios by name).
absent_w2 <- list(components = rbind(null_component(), only_w1(9)), weights = c(0.9, 0.1))
one_coordinate_and_shared <- list(components = rbind(null_component(), only_w1(9), component(9, 8.1, 9)),
  weights = c(0.9, 0.05, 0.05))

# The data of `truth` with noise sds `true_se` but standard errors reported
# as `se` (the oracle knows the true noise).
misreported <- function(n, truth, inflation) {
  d <- from_prior(n, truth, se1 = rep(inflation[1], n), se2 = rep(inflation[2], n), cor_given = 0)
  d$true_se1 <- d$se1
  d$true_se2 <- d$se2
  d$se1 <- rep(1, n)
  d$se2 <- rep(1, n)
  d
}

# Noise from a t distribution with 5 degrees of freedom, scaled to unit
# variance (the standard errors are right as standard deviations).
t5_noise <- function(n, truth) {
  d <- from_prior(n, truth)
  d$b1 <- d$th1 + stats::rt(n, 5) * sqrt(3 / 5)
  d$b2 <- d$th2 + stats::rt(n, 5) * sqrt(3 / 5)
  d
}

scenarios <- c(scenarios, list(
  k_absent_w2 = function(n) from_prior(n, absent_w2),
  k_absent_w2_cor = function(n) from_prior(n, absent_w2, r = 0.5),
  k_absent_w2_per_pair = function(n) from_prior(n, absent_w2, se1 = stats::runif(n, 0.5, 2),
    se2 = stats::runif(n, 0.5, 2), cor_given = NULL),
  l_one_coordinate_and_shared = function(n) from_prior(n, one_coordinate_and_shared),
  m_se_small_10 = function(n) misreported(n, three_part, c(1.10, 1)),
  m_se_small_15 = function(n) misreported(n, three_part, c(1.15, 1)),
  m_se_small_25 = function(n) misreported(n, three_part, c(1.25, 1)),
  m_se_small_both_15 = function(n) misreported(n, three_part, c(1.15, 1.15)),
  n_cor_given_wrongly = function(n) from_prior(n, three_part, r = 0.4, cor_given = 0),
  o_n300 = function(n) from_prior(300, three_part),
  o_n1000 = function(n) from_prior(1000, three_part),
  o_n2000 = function(n) from_prior(2000, three_part),
  o_n5000 = function(n) from_prior(5000, three_part),
  p_t5_noise = function(n) t5_noise(n, three_part)
))
