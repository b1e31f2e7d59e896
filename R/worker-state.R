# What the workers keep. Forked workers find the data here when they
# start; every worker keeps its shares and chunks here under their keys,
# so several fits can share one cluster.
worker_state <- new.env(parent = emptyenv())

# Drops `key` and the chunks built from it ("key/...").
worker_forget <- function(key) {
  held <- ls(worker_state, all.names = TRUE)
  gone <- held[held %in% key | sub("/.*", "", held) %in% key]
  if (length(gone)) rm(list = gone, envir = worker_state)
  invisible(NULL)
}
