# The command line's input files: each is copied to a private file first,
# then read from there with fread, whose warnings are errors.

is_stream_name <- function(input) input == "-" || grepl("^/(dev|proc)/", input)

# The input as a private copy in the scratch folder, uncompressed, read
# from there as often as needed: the file may change, shrink or vanish
# while the run goes on, and no read can then mix two versions or fault
# (fread maps its file into memory, where a truncation is a bus error).
# The copy is made with plain reads, and a regular file must have the
# same size and modification time after it as before, and the copy that
# size. `sep` is a tab for .tsv and .tab and fread's detection otherwise.
input_source <- function(input, scratch, dec = ".") {
  label <- if (input == "-") "standard input" else paste0("'", input, "'")
  if (input != "-" && (!file.exists(input) || dir.exists(input))) fail("cannot read ", label, ": no such file")
  path <- file.path(scratch, "input")
  named <- !is_stream_name(input)
  started <- Sys.time()
  before <- if (named) file.info(input, extra_cols = FALSE)[c("size", "mtime")]
  copy_bytes(if (input == "-") file("stdin") else file(input, raw = TRUE), path, label)
  if (named) {
    after <- file.info(input, extra_cols = FALSE)[c("size", "mtime")]
    if (is.na(after$size)) fail("cannot read ", label, ": it was removed while it was read")
    # A named pipe reports size 0 throughout, and a new time when written.
    pipe <- before$size == 0 && after$size == 0
    changed <- !pipe && (!identical(after, before) || file.size(path) != before$size)
    # The file system's clock ticks in milliseconds or coarser: a file
    # written until just before it was read can be written again within
    # the same tick, unseen by its modification time. Its bytes are then
    # compared with the copy's.
    racy <- abs(as.numeric(difftime(started, before$mtime, units = "secs"))) < 3
    if (!pipe && !changed && racy) {
      sums <- unname(tools::md5sum(c(input, path)))
      changed <- !identical(sums[1], sums[2])
    }
    if (changed) {
      fail(label, " changed while it was read (its size, modification time or bytes); run again once it is ",
        "complete")
    }
  }
  if (file.size(path) == 0) fail("cannot read ", label, ": ", if (input == "-") "it is" else "the file is", " empty")
  if (is_compressed(path)) {
    plain <- file.path(scratch, "plain")
    copy_bytes(gzfile(path), plain, label) # gzfile() reads gzip, bzip2 and xz
    unlink(path)
    path <- plain
    if (file.size(path) == 0) fail("cannot read ", label, ": it is empty once decompressed")
  }
  tsv <- grepl("\\.(tsv|tab)(\\.(gz|bz2|xz))?$", input, ignore.case = TRUE)
  list(path = path, label = label, sep = if (tsv) "\t" else "auto", dec = dec)
}

# A copy that fails for want of room says where it was written.
copy_bytes <- function(from, to, label) {
  out <- file(to, "wb")
  on.exit(close(out))
  tryCatch(
    {
      open(from, "rb")
      on.exit(close(from), add = TRUE)
    },
    error = function(e) fail("cannot read ", label, ": ", conditionMessage(e)),
    warning = function(w) fail("cannot read ", label, ": ", conditionMessage(w))
  )
  repeat {
    chunk <- tryCatch(readBin(from, "raw", 4194304L),
      error = function(e) fail("cannot read ", label, ": ", conditionMessage(e)),
      warning = function(w) fail("cannot read ", label, ": ", conditionMessage(w))
    )
    if (!length(chunk)) break
    tryCatch(writeBin(chunk, out), error = function(e) copy_failed(to, e), warning = function(w) copy_failed(to, w))
  }
}

copy_failed <- function(to, condition) {
  fail("cannot copy the input to '", dirname(to), "' (", conditionMessage(condition),
    "; is the disk full?); set TMPDIR to a folder with room for it")
}

# gzip, bzip2 or xz, by their magic numbers.
is_compressed <- function(path) {
  con <- file(path, "rb", raw = TRUE)
  on.exit(close(con))
  head <- readBin(con, "raw", 6L)
  starts <- function(magic) length(head) >= length(magic) && all(head[seq_along(magic)] == magic)
  starts(as.raw(c(0x1f, 0x8b))) || starts(charToRaw("BZh")) ||
    starts(as.raw(c(0xfd, 0x37, 0x7a, 0x58, 0x5a, 0x00)))
}

# fread keeps the doubled quotes of a quoted field ("x""y" gives x""y),
# and fwrite would double them again; the value is x"y.
unescape_quotes <- function(x) {
  hits <- grep("\"\"", x, fixed = TRUE)
  if (length(hits)) x[hits] <- gsub("\"\"", "\"", x[hits], fixed = TRUE)
  x
}

# fread with its warnings as errors, except the one that says a column
# asked for as numeric holds text; numeric_column() names the culprit.
read_csv <- function(source, ...) {
  tryCatch(
    withCallingHandlers(
      data.table::fread(source$path, sep = source$sep, dec = source$dec, na.strings = "",
        showProgress = FALSE, ...),
      warning = function(w) {
        message <- conditionMessage(w)
        if (grepl("^Attempt to override column", message)) {
          invokeRestart("muffleWarning")
        }
        fail("cannot read ", source$label, " as CSV: ", message)
      }
    ),
    error = function(e) {
      message <- conditionMessage(e)
      if (startsWith(message, "cannot read")) stop(e)
      fail("cannot read ", source$label, " as CSV: ", message)
    }
  )
}
