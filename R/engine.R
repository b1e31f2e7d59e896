# The likelihood and its gradient over data held in chunks.
#
# A fit evaluates the likelihood many times. The data are validated once and
# split into chunks of a fixed size, each with the products w1^2, w1*w2,
# w2^2 stored beside it, so an evaluation copies only one chunk at a time
# into the routines (memory stays bounded and the copies stay in cache) and
# never re-checks the data. The chunk boundaries do not depend on the
# number of processes, and the per-chunk results are always added in chunk
# order, so a parallel evaluation gives exactly the serial result.

default_chunk_size <- 32768L

make_chunks <- function(w1, w2, chunk_size = default_chunk_size) {
  n <- length(w1)
  starts <- seq.int(1L, max(n, 1L), by = chunk_size)
  lapply(starts, function(from) {
    idx <- from:min(n, from + chunk_size - 1L)
    a <- w1[idx]
    b <- w2[idx]
    list(w1 = a, w2 = b, products = cbind(a * a, a * b, b * b))
  })
}

# Per chunk: the negative log-likelihood from the likelihood routine, and
# from the odds routine the posterior probabilities r_i of signal, reduced
# to sum(r) and sum(r * (w1^2, w1*w2, w2^2)), all the gradient needs.
chunk_terms <- function(chunk, par, vprior, sigma) {
  value <- module_negloglik(par, sigma, chunk$w1, chunk$w2)
  prob <- module_odds(chunk$w1, chunk$w2, vprior, sigma, par[1])$prob
  c(value, sum(prob), crossprod(prob, chunk$products))
}

# Workers forked by an evaluator find their chunks here, so a call ships
# only the parameters and the chunk numbers, never the data.
worker_state <- new.env(parent = emptyenv())

worker_terms <- function(idx, par, vprior, sigma) {
  lapply(worker_state$chunks[idx], chunk_terms, par = par, vprior = vprior, sigma = sigma)
}

# Adds per-chunk vectors in chunk order.
sum_in_order <- function(parts) {
  total <- parts[[1]]
  for (k in seq_along(parts)[-1]) total <- total + parts[[k]]
  total
}

# An evaluator holds the chunked data for one fit: `evaluate(par)` gives
# the negative log-likelihood and its gradient, `close()` stops the worker
# processes. With cores > 1 (and fork available) the workers are forked
# once, inheriting the chunks, and each takes a contiguous run of them;
# forking afresh at every evaluation would copy pages on every call.
new_evaluator <- function(d, sigma, cores = 1L, chunk_size = default_chunk_size) {
  chunks <- make_chunks(d$w1, d$w2, chunk_size)
  n <- length(d$w1)
  cores <- min(cores, length(chunks))
  cluster <- NULL
  if (cores > 1L && .Platform$OS.type == "unix") {
    groups <- split(seq_along(chunks), sort(rep_len(seq_len(cores), length(chunks))))
    worker_state$chunks <- chunks
    cluster <- tryCatch(parallel::makeForkCluster(cores), finally = worker_state$chunks <- NULL)
    map <- function(par, vprior) {
      unlist(parallel::clusterApply(cluster, unname(groups), worker_terms, par, vprior, sigma),
        recursive = FALSE)
    }
  } else {
    map <- function(par, vprior) lapply(chunks, chunk_terms, par = par, vprior = vprior, sigma = sigma)
  }
  list(
    evaluate = function(par) {
      vprior <- par_to_vprior(par)
      negloglik_and_gradient(par, vprior, sigma, sum_in_order(map(par, vprior)), n)
    },
    close = function() if (!is.null(cluster)) parallel::stopCluster(cluster),
    n = n
  )
}

# The negative log-likelihood at par = (p, v11, rho, v22) and its gradient
# in par, from the chunk totals of chunk_terms. With r_i the posterior probabilities, T = V + Sigma, and
# A = sum r_i w_i w_i', the log-likelihood l has
#   dl/dp = sum(r) / p - (n - sum(r)) / (1 - p),
#   dl/dT = (T^-1 A T^-1 - sum(r) T^-1) / 2   (a symmetric matrix G),
# and through v12 = rho sqrt(v11 v22):
#   dl/dv11 = G11 + G12 v12 / v11, dl/dv22 = G22 + G12 v12 / v22,
#   dl/drho = 2 G12 sqrt(v11 v22).
negloglik_and_gradient <- function(par, vprior, sigma, total, n) {
  value <- total[1]
  r_sum <- total[2]
  a <- matrix(total[c(3, 4, 4, 5)], 2, 2)
  p <- par[1]
  t_inv <- solve(matrix(c(vprior + sigma)[c(1, 2, 2, 3)], 2, 2))
  g <- (t_inv %*% a %*% t_inv - r_sum * t_inv) / 2
  v12 <- vprior[2]
  grad_loglik <- c(
    r_sum / p - (n - r_sum) / (1 - p),
    g[1, 1] + g[1, 2] * v12 / par[2],
    2 * g[1, 2] * sqrt(par[2] * par[4]),
    g[2, 2] + g[1, 2] * v12 / par[4]
  )
  list(value = value, gradient = -grad_loglik)
}
