# The files through which the workers and this process exchange a
# posterior table's columns (see posterior-workers.R), and the markers
# that say what in them is done.

# The marker of the table's share number `part`.
share_marker <- function(part) paste0("share-", part)

# Waits for the files `names` in `dir` (markers, written when what they
# mark is done); stops when another worker failed (the abort marker,
# written by it or by the caller that lost it), when the caller has
# removed the folder, or after the workers' timeout.
wait_for_markers <- function(dir, names) {
  done <- file.path(dir, names)
  deadline <- Sys.time() + worker_timeout()
  while (!all(file.exists(done))) {
    if (file.exists(file.path(dir, "abort")) || !dir.exists(dir)) {
      stop("another worker did not write its share of the posterior table")
    }
    if (Sys.time() > deadline) stop("the other workers' shares of the posterior table did not come in time")
    Sys.sleep(0.002)
  }
}

# Doubles per readBin() call, well below the 2^31 bytes a call can move,
# and per writeBin() call: writeBin() copies what it writes into a buffer
# first, and a small one stays in cache.
file_piece <- 2^27
write_piece <- 2^16

# The file at `path`, open for writing from row `first` on (the other
# rows are other workers' shares).
open_column <- function(path, first) {
  con <- file(path, "r+b")
  seek(con, (first - 1) * 8, rw = "write")
  con
}

write_column <- function(path, x, first) {
  con <- open_column(path, first)
  on.exit(close(con))
  for (from in seq(1, by = write_piece, length.out = ceiling(length(x) / write_piece))) {
    writeBin(x[from:min(length(x), from + write_piece - 1)], con)
  }
}

# `count` doubles of the file at `path` from the `first` on.
read_doubles <- function(path, first, count) {
  con <- file(path, "rb")
  on.exit(close(con))
  if (first > 1) seek(con, (first - 1) * 8)
  x <- read_pieces(con, count)
  if (length(x) != count) stop("a column of the posterior table came back incomplete from the workers")
  x
}

# A fresh file holding x, and the doubles of such a file.
write_file <- function(path, x) {
  file.create(path)
  write_column(path, x, 1)
}

read_file <- function(path) read_doubles(path, 1, file.size(path) / 8)

# The n doubles of the file at `path`, which `drop` removes once read.
read_column <- function(path, n, drop = FALSE) {
  con <- file(path, "rb")
  on.exit({
    close(con)
    if (drop) unlink(path)
  })
  x <- read_pieces(con, n)
  if (length(x) != n) stop("a column of the posterior table came back incomplete from the workers")
  x
}

read_pieces <- function(con, n) {
  if (n <= file_piece) return(readBin(con, "double", n))
  unlist(lapply(seq(1, n, by = file_piece), function(from) readBin(con, "double", min(file_piece, n - from + 1))))
}
