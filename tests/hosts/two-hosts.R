# Run by tools/two-hosts.sh inside the namespace of this process's host:
#   Rscript two-hosts.R RSH RESULT_FILE MASTER_ADDRESS WORKER_ADDRESS...
# A socket cluster with one worker on each of two other hosts: fits and
# refits match the serial fit bit for bit, the data are sent once and
# serve the refits, predict() works after the cluster stops, and a worker
# killed mid-fit is named by its host.
args <- commandArgs(TRUE)
rsh <- args[1]
result <- args[2]
master <- args[3]
workers <- args[-(1:3)]
suppressPackageStartupMessages(library(dorvane))
script <- sub("^--file=", "", grep("^--file=", commandArgs(), value = TRUE))
source(file.path(dirname(script), "..", "testthat", "helper-workers.R"))

passed <- 0
failed <- 0
check <- function(ok, what) {
  if (isTRUE(ok)) {
    passed <<- passed + 1
  } else {
    failed <<- failed + 1
    cat("FAILED:", what, "\n")
  }
}
record <- function() writeLines(paste(passed, failed), result)

cluster <- function() {
  parallel::makePSOCKcluster(workers, master = master, rshcmd = rsh, homogeneous = TRUE,
    setup_timeout = 60, timeout = 120)
}

sigma <- c(1, 0.3, 1.5)
d <- dorvane_simulate(40000, 0.2, c(4, 1.2, 1), sigma, seed = 1)[c("w1", "w2")]
serial <- dorvane_fit(d, sigma = sigma, prior = "normal", chunk_size = 2000)

tryCatch({
  cl <- cluster()
  hosts <- unlist(parallel::clusterCall(cl, function() {
    system("ip -o -4 addr show dev eth0 2>/dev/null | sed 's|.*inet \\([0-9.]*\\)/.*|\\1|'", intern = TRUE)
  }))
  check(identical(hosts, workers), paste("the workers run on", paste(workers, collapse = ", ")))

  before <- dorvane:::wire_state$shipped
  fit <- dorvane_fit(d, sigma = sigma, prior = "normal", chunk_size = 2000, cluster = cl)
  check(identical(coef(fit), coef(serial)) && identical(fit$loglik, serial$loglik) &&
    identical(fit$vcov, serial$vcov), "the fit over two hosts is the serial fit, bit for bit")
  sent <- dorvane:::wire_state$shipped - before
  check(identical(unname(sent), c(1, 16 * 40000)), "the data were sent once, whole")
  held <- update(fit, fixed = c(rho = 0))
  check(identical(coef(held), coef(update(serial, fixed = c(rho = 0)))), "update() on the hosts")
  check(identical(confint(fit, "rho"), confint(serial, "rho")), "confint() on the hosts")
  check(identical(dorvane:::wire_state$shipped - before, sent), "the refits sent no data")
  parallel::stopCluster(cl)
  check(identical(predict(fit), predict(serial)), "predict() after the cluster stopped")

  cl <- cluster()
  pid <- parallel::clusterCall(cl[2], Sys.getpid)[[1]]
  on_worker_evaluation(cl, 2, function(calls) if (calls == 3) tools::pskill(Sys.getpid(), tools::SIGKILL))
  err <- tryCatch(dorvane_fit(d, sigma = sigma, prior = "normal", chunk_size = 2000, cluster = cl), error = conditionMessage)
  check(grepl(sprintf("worker 2 of 2 (%s: .*pid %d) has died", workers[2], pid), err, fixed = FALSE) ||
    grepl(workers[2], err, fixed = TRUE) && grepl("has died", err), paste("the dead worker is named:", err))
  err <- tryCatch(dorvane_fit(d, sigma = sigma, prior = "normal", chunk_size = 2000, cluster = cl), error = conditionMessage)
  check(grepl("cannot be used", err), paste("the cluster then says it is unusable:", err))
  check(identical(parallel::clusterCall(cl[1], function() "fresh")[[1]], "fresh"), "the other worker was drained")
  dorvane:::stop_own_cluster(cl)
}, error = function(e) {
  failed <<- failed + 1
  cat("FAILED with an error:", conditionMessage(e), "\n")
})
record()
cat(sprintf("two hosts: %d passed, %d failed\n", passed, failed))
