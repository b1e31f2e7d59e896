# The command line's files under its output prefix: one run at a time per
# prefix (a lock beside the outputs), the leftovers of an interrupted run
# removed, and the outputs replaced together, so that the files under a
# prefix are always those of one complete run.

# The prefix without the ".gz" that asks for compressed tables.
output_base <- function(prefix) sub("\\.gz$", "", prefix)

# Every file a run under `base` can write, whatever its options.
prefix_files <- function(base) {
  paste0(base, c("-posterior.csv", "-posterior.csv.gz", "-discoveries.csv", "-discoveries.csv.gz", "-plot.png"))
}

# The scratch name of a target: beside it (so that the rename is atomic)
# and fixed, so that the next run on the prefix finds what a killed one
# left.
part_path <- function(target) paste0(target, ".part")

# The lock is a folder (its creation is atomic everywhere) holding the
# owner's host, process id and scratch folder. A lock whose process is
# gone is an interrupted run: its scratch folder is removed and the lock
# taken over.
take_lock <- function(base, scratch) {
  lock <- paste0(base, ".lock")
  for (attempt in 1:50) {
    if (dir.create(lock, showWarnings = FALSE)) {
      written <- tryCatch({
        writeLines(c(host_name(), Sys.getpid(), scratch), file.path(lock, "owner"))
        length(readLines(file.path(lock, "owner"))) == 3L
      }, error = function(e) FALSE, warning = function(w) FALSE)
      if (!written) {
        unlink(lock, recursive = TRUE)
        fail("cannot write the lock '", lock, "' (is the disk full?)")
      }
      return(lock)
    }
    if (!dir.exists(lock)) fail("cannot create the lock '", lock, "': a file of that name is in the way")
    owner <- lock_owner(lock)
    if (is.null(owner)) {
      # Being created this moment, or its creator died right then.
      age <- as.numeric(difftime(Sys.time(), file.mtime(lock), units = "secs"))
      if (is.na(age) || age < 10) {
        Sys.sleep(0.1)
        next
      }
    } else if (owner_alive(owner)) {
      fail("another run (process ", owner$pid, if (owner$host != host_name()) paste(" on", owner$host),
        ") is writing the files of '", base, "'; wait for it or give another prefix (if no run is going, ",
        "remove '", lock, "')")
    }
    if (!is.null(owner) && is_scratch_name(owner$scratch)) unlink(owner$scratch, recursive = TRUE)
    unlink(lock, recursive = TRUE)
    cli_note("an earlier run on '", base, "'", if (!is.null(owner)) paste0(" (process ", owner$pid, ")"),
      " was interrupted; removed what it left")
  }
  fail("cannot take the lock '", lock, "'")
}

release_lock <- function(lock) unlink(lock, recursive = TRUE)

host_name <- function() Sys.info()[["nodename"]]

lock_owner <- function(lock) {
  lines <- tryCatch(suppressWarnings(readLines(file.path(lock, "owner"))), error = function(e) character(0))
  if (length(lines) < 3L) return(NULL)
  list(host = lines[1], pid = suppressWarnings(as.integer(lines[2])), scratch = lines[3])
}

# A process on another host cannot be asked: taken as alive. Signal 0
# only asks whether the process exists (on Unix; Windows has no such
# signal, so a lock there is taken as held).
owner_alive <- function(owner) {
  if (owner$host != host_name()) return(TRUE)
  if (is.na(owner$pid) || owner$pid == Sys.getpid()) return(FALSE)
  if (.Platform$OS.type != "unix") return(TRUE)
  isTRUE(tools::pskill(owner$pid, 0L))
}

# Only a folder of ours is removed on the word of a lock file.
is_scratch_name <- function(path) nzchar(path) && grepl("^dorvane-scratch-[0-9a-f]+$", basename(path))

# Scratch files and files moved aside under the prefix: only a run that
# was killed leaves them, and only the lock holder could be writing them.
clear_leftovers <- function(base) {
  files <- prefix_files(base)
  aside <- list.files(dirname(base), all.files = TRUE, full.names = TRUE,
    pattern = paste0("^(", paste(regex_escape(basename(files)), collapse = "|"), ")\\.[0-9]+\\.old$"))
  unlink(c(part_path(files), aside))
}

regex_escape <- function(x) gsub("([][{}()+*^$|\\\\?.])", "\\\\\\1", x)

# Removes files with an rm that is not waited for (on Unix; here
# otherwise). A forked R child would not do: R stops its children when it
# exits.
remove_later <- function(paths) {
  if (!length(paths)) return(invisible())
  if (.Platform$OS.type != "unix") return(invisible(unlink(paths)))
  system2("rm", c("-f", "--", shQuote(paths)), wait = FALSE, stdout = FALSE, stderr = FALSE)
  invisible()
}

# Renames the finished files to their targets, then removes the files an
# earlier run wrote under the prefix that this one does not (a discovery
# list, a plot, the other compression), naming them on stderr. If any
# rename fails, the targets already renamed are removed again and the
# files they replaced put back. A replaced file is first moved aside and
# removed at the end without waiting: removing a large file that is still
# in the page cache takes a noticeable part of a second.
publish <- function(tmp, outputs, base, keep = character(0)) {
  done <- character(0)
  aside <- character(0)
  for (kind in names(tmp)) {
    target <- outputs[[kind]]
    if (!isTRUE(file.size(tmp[[kind]]) > 0)) fail("cannot write '", target, "': it came out empty (is the disk full?)")
    old <- if (file.exists(target) && !dir.exists(target)) paste0(target, ".", Sys.getpid(), ".old")
    if (!is.null(old) && !suppressWarnings(file.rename(target, old))) old <- NULL
    reason <- NULL
    renamed <- withCallingHandlers(file.rename(tmp[[kind]], target), warning = function(w) {
      reason <<- sub(".*reason '(.*)'$", "\\1", conditionMessage(w))
      invokeRestart("muffleWarning")
    })
    if (!renamed) {
      if (!is.null(old)) file.rename(old, target)
      unlink(done)
      if (length(aside)) file.rename(aside, names(aside))
      fail("cannot write '", target, "'", if (!is.null(reason)) paste0(": ", reason))
    }
    done <- c(done, target)
    if (!is.null(old)) aside[[target]] <- old
  }
  stale <- setdiff(prefix_files(base), c(done, keep))
  stale <- stale[file.exists(stale) & !dir.exists(stale) &
    !normalizePath(stale, mustWork = FALSE) %in% normalizePath(keep, mustWork = FALSE)]
  if (length(stale)) {
    # Moved out of the way at once, removed without waiting.
    moved <- paste0(stale, ".", Sys.getpid(), ".old")
    gone <- suppressWarnings(file.rename(stale, moved))
    unlink(stale[!gone])
    cli_note("removed ", paste0("'", stale, "'", collapse = ", "), ", written by an earlier run")
    aside <- c(aside, moved[gone])
  }
  remove_later(unname(aside))
  labels <- c(posterior = "posterior table", discoveries = "discoveries", plot = "plot")
  for (kind in names(outputs)) {
    if (outputs[[kind]] %in% done) cat(sprintf("%s: %s\n", labels[[kind]], outputs[[kind]]))
  }
}
