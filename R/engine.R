# The likelihood and its gradient over data held in chunks.
#
# A fit evaluates the likelihood many times. The data are split once into
# chunks of a fixed size, each with the products w1^2, w1*w2, w2^2 stored
# beside it, so an evaluation copies only one chunk at a time into the
# routines (memory stays bounded and the copies stay in cache) and never
# re-checks the data. The same pass gives each chunk's sums of the
# products, from which the fit checks the data and takes its moments. The
# chunk boundaries do not depend on the number of processes, and the
# per-chunk results are always added in chunk order, so a parallel
# evaluation gives exactly the serial result.

default_chunk_size <- 32768L

count_chunks <- function(n, chunk_size) max(1, ceiling(n / chunk_size))

# Chunks number `which` of the data. Row arithmetic is in double, so it
# cannot overflow an int near the largest n.
make_chunks <- function(w1, w2, chunk_size = default_chunk_size,
                        which = seq_len(count_chunks(length(w1), chunk_size))) {
  n <- length(w1)
  lapply_collecting(which, function(k) {
    from <- (k - 1) * chunk_size + 1
    idx <- from:min(n, from + chunk_size - 1)
    a <- w1[idx]
    b <- w2[idx]
    list(w1 = a, w2 = b, products = cbind(a * a, a * b, b * b))
  }, chunk_size = chunk_size)
}

# Every chunk leaves garbage of about 14 chunk-length vectors: .C copies
# each argument in and again out. R collects only when its heap reaches a
# trigger that grows with the live data, so on large data a process (and
# every worker, which inherits the trigger) would grow by hundreds of MB
# and keep faulting in fresh pages. A minor collection after about 64 MB
# of garbage keeps memory near the data and the pages reused; it costs a
# few milliseconds.
garbage_budget <- 2^26

lapply_collecting <- function(x, fun, ..., chunk_size) {
  every <- max(1, garbage_budget %/% (14 * 8 * chunk_size))
  out <- vector("list", length(x))
  for (k in seq_along(x)) {
    out[[k]] <- fun(x[[k]], ...)
    if (k %% every == 0) gc(full = FALSE)
  }
  out
}

chunks_terms <- function(chunks, par, vprior, sigma) {
  lapply_collecting(chunks, chunk_terms, par = par, vprior = vprior, sigma = sigma,
    chunk_size = length(chunks[[1]]$w1))
}

# Sums of w1^2, w1*w2, w2^2 over a chunk; not finite when an observation
# is not finite or too large to square.
chunk_moments <- function(chunk) colSums(chunk$products)

# Per chunk: the negative log-likelihood from the likelihood routine, and
# from the odds routine the posterior probabilities r_i of signal, reduced
# to sum(r) and sum(r * (w1^2, w1*w2, w2^2)), all the gradient needs.
chunk_terms <- function(chunk, par, vprior, sigma) {
  value <- module_negloglik(par, sigma, chunk$w1, chunk$w2)
  prob <- module_odds(chunk$w1, chunk$w2, vprior, sigma, par[1])$prob
  c(value, sum(prob), crossprod(prob, chunk$products))
}

# Adds per-chunk vectors in chunk order.
sum_in_order <- function(parts) {
  total <- parts[[1]]
  for (k in seq_along(parts)[-1]) total <- total + parts[[k]]
  total
}

# An evaluator holds the chunked data for one fit:
#   evaluate(par)   the negative log-likelihood and its gradient in par,
#   moments         the means of w1^2, w1*w2, w2^2 (not finite if the data
#                   are not),
#   map(x, f, ...)  lapply(x, f, ...), on the worker processes if any, for
#                   independent jobs such as the fit's starts,
#   close()         stops the workers.
# With cores > 1 (and fork available) the workers are forked once, before
# any chunk exists; each builds and keeps a contiguous run of the chunks
# from the data it inherited, so setting up is parallel too and a call
# ships only the parameters. Forking afresh at every evaluation would copy
# pages on every call.
new_evaluator <- function(d, sigma, cores = 1L, chunk_size = default_chunk_size) {
  n_chunks <- count_chunks(length(d$w1), chunk_size)
  workers <- if (.Platform$OS.type == "unix") min(cores, n_chunks) else 1L
  if (workers > 1L) {
    forked_evaluator(d, sigma, workers, chunk_size, n_chunks)
  } else {
    serial_evaluator(d, sigma, chunk_size)
  }
}

serial_evaluator <- function(d, sigma, chunk_size) {
  chunks <- make_chunks(d$w1, d$w2, chunk_size)
  n <- length(d$w1)
  list(
    evaluate = function(par) {
      vprior <- par_to_vprior(par)
      parts <- chunks_terms(chunks, par, vprior, sigma)
      negloglik_and_gradient(par, vprior, sigma, sum_in_order(parts), n)
    },
    moments = sum_in_order(lapply(chunks, chunk_moments)) / n,
    map = function(x, fun, ...) lapply(x, fun, ...),
    close = function() invisible(NULL),
    n = n
  )
}

# Forked workers find the data, and then their chunks, here.
worker_state <- new.env(parent = emptyenv())

worker_build <- function(which, chunk_size) {
  d <- worker_state$data
  worker_state$data <- NULL
  worker_state$chunks <- make_chunks(d$w1, d$w2, chunk_size, which)
  lapply(worker_state$chunks, chunk_moments)
}

worker_terms <- function(par, vprior, sigma) chunks_terms(worker_state$chunks, par, vprior, sigma)

forked_evaluator <- function(d, sigma, workers, chunk_size, n_chunks) {
  n <- length(d$w1)
  groups <- unname(split(seq_len(n_chunks), sort(rep_len(seq_len(workers), n_chunks))))
  worker_state$data <- d
  cluster <- tryCatch(parallel::makeForkCluster(workers), finally = worker_state$data <- NULL)
  open <- TRUE
  close <- function() {
    if (open) parallel::stopCluster(cluster)
    open <<- FALSE
    invisible(NULL)
  }
  # Each worker gives a list with one element per chunk; in worker order
  # they are in chunk order.
  in_chunk_order <- function(per_worker) unlist(per_worker, recursive = FALSE)
  moments <- tryCatch(
    in_chunk_order(parallel::clusterApply(cluster, groups, worker_build, chunk_size)),
    error = function(e) {
      close()
      stop(e)
    }
  )
  list(
    evaluate = function(par) {
      vprior <- par_to_vprior(par)
      parts <- in_chunk_order(parallel::clusterCall(cluster, worker_terms, par, vprior, sigma))
      negloglik_and_gradient(par, vprior, sigma, sum_in_order(parts), n)
    },
    moments = sum_in_order(moments) / n,
    map = function(x, fun, ...) parallel::clusterApply(cluster, x, fun, ...),
    close = close,
    n = n
  )
}

# The negative log-likelihood at par = (p, v11, rho, v22) and its gradient
# in par, from the chunk totals of chunk_terms. With r_i the posterior
# probabilities, T = V + Sigma, and A = sum r_i w_i w_i', the
# log-likelihood l has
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
