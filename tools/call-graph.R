# The static call graph of R/, checked against DEVELOPING.md's table of
# layers: every file in exactly one layer, no file using a file of a higher
# layer, no cycle among files, and the two prior families never using each
# other's files (they meet only through the registry).
#   Rscript tools/call-graph.R [--edges FILE] [--counts FILE]
# A use is a name a file's top-level code (a function, or a call such as a
# family's registration) takes from the package that another file defines;
# functions handed down as arguments are used where they are written.
# Prints each fault with the functions on both ends; exits 1 if any.
args <- commandArgs(trailingOnly = TRUE)

# The layers, highest first: the rows of the table under "### Layers".
read_layers <- function(path = "DEVELOPING.md") {
  lines <- readLines(path)
  start <- grep("^### Layers", lines)
  if (length(start) != 1) stop(path, " has no single '### Layers' section")
  rows <- lines[-seq_len(start)]
  rows <- rows[cumsum(!grepl("^\\|", rows) & cumsum(grepl("^\\|", rows)) > 0) == 0]
  rows <- rows[grepl("^\\|", rows) & !grepl("^\\|\\s*-", rows)][-1]
  cells <- strsplit(rows, "|", fixed = TRUE)
  names <- trimws(vapply(cells, `[`, "", 2))
  files <- lapply(cells, function(cell) regmatches(cell[3], gregexpr("[A-Za-z0-9_.-]+\\.R(?=`)", cell[3], perl = TRUE))[[1]])
  data.frame(file = unlist(files), layer = rep(seq_along(files), lengths(files)),
    layer_name = rep(names, lengths(files)), stringsAsFactors = FALSE)
}

is_assignment <- function(e) {
  is.call(e) && (identical(e[[1]], as.name("<-")) || identical(e[[1]], as.name("="))) && is.name(e[[2]])
}

# Which file defines each top-level name, and the uses of each file.
read_code <- function(dir = "R") {
  files <- list.files(dir, "\\.R$", full.names = TRUE)
  code <- lapply(files, parse, keep.source = FALSE)
  names(code) <- basename(files)
  owner <- character(0)
  for (f in names(code)) {
    for (e in code[[f]]) if (is_assignment(e)) owner[[as.character(e[[2]])]] <- f
  }
  uses <- list()
  for (f in names(code)) {
    for (e in code[[f]]) {
      what <- if (is_assignment(e)) as.character(e[[2]]) else "(top level)"
      body <- if (is_assignment(e)) e[[3]] else e
      found <- codetools::findGlobals(eval(call("function", NULL, body)), merge = TRUE)
      found <- found[found %in% names(owner)]
      found <- found[owner[found] != f]
      if (length(found)) {
        uses[[length(uses) + 1]] <- data.frame(from = f, to = unname(owner[found]), caller = what,
          callee = found, stringsAsFactors = FALSE)
      }
    }
  }
  list(files = names(code), uses = do.call(rbind, uses))
}

# Files on a cycle: the strongly connected components with more than one
# file (Tarjan's algorithm).
cycles <- function(edges) {
  nodes <- unique(c(edges$from, edges$to))
  index <- stats::setNames(rep(NA_integer_, length(nodes)), nodes)
  low <- index
  on_stack <- stats::setNames(rep(FALSE, length(nodes)), nodes)
  stack <- character(0)
  counter <- 0L
  found <- list()
  visit <- function(v) {
    counter <<- counter + 1L
    index[[v]] <<- counter
    low[[v]] <<- counter
    stack <<- c(stack, v)
    on_stack[[v]] <<- TRUE
    for (w in unique(edges$to[edges$from == v])) {
      if (is.na(index[[w]])) {
        visit(w)
        low[[v]] <<- min(low[[v]], low[[w]])
      } else if (on_stack[[w]]) {
        low[[v]] <<- min(low[[v]], index[[w]])
      }
    }
    if (low[[v]] == index[[v]]) {
      at <- match(v, stack)
      component <- stack[at:length(stack)]
      stack <<- stack[seq_len(at - 1L)]
      on_stack[component] <<- FALSE
      if (length(component) > 1) found[[length(found) + 1]] <<- component
    }
  }
  for (v in nodes) if (is.na(index[[v]])) visit(v)
  found
}

layers <- read_layers()
code <- read_code()
uses <- code$uses
option <- function(name) if (name %in% args) args[[match(name, args) + 1L]]
if (!is.null(option("--edges"))) utils::write.table(uses, option("--edges"), sep = "\t", quote = FALSE, row.names = FALSE)
faults <- character(0)
fault <- function(...) faults <<- c(faults, paste0(...))

for (f in setdiff(code$files, layers$file)) fault(f, " is in no layer of DEVELOPING.md")
for (f in setdiff(layers$file, code$files)) fault(f, " is in DEVELOPING.md's layers but not in R/")
for (f in unique(layers$file[duplicated(layers$file)])) fault(f, " is in more than one layer")
layers <- layers[!duplicated(layers$file) & layers$file %in% code$files, ]

layer_of <- stats::setNames(layers$layer, layers$file)
family_of <- stats::setNames(
  ifelse(grepl("normal family", layers$layer_name), "normal",
    ifelse(grepl("mixture family", layers$layer_name), "mixture", NA_character_)),
  layers$file)
known <- uses$from %in% layers$file & uses$to %in% layers$file
up <- uses[known & layer_of[uses$from] > layer_of[uses$to], , drop = FALSE]
for (i in seq_len(nrow(up))) {
  fault(up$from[i], " calls up into ", up$to[i], ": ", up$caller[i], "() uses ", up$callee[i], "()")
}
across <- uses[known & !is.na(family_of[uses$from]) & !is.na(family_of[uses$to]) &
  family_of[uses$from] != family_of[uses$to], , drop = FALSE]
for (i in seq_len(nrow(across))) {
  fault("the ", family_of[[across$from[i]]], " family uses the ", family_of[[across$to[i]]], " family's ",
    across$to[i], ": ", across$caller[i], "() uses ", across$callee[i], "() (meet through the registry)")
}
file_edges <- unique(uses[c("from", "to")])
for (component in cycles(file_edges)) {
  inner <- uses[uses$from %in% component & uses$to %in% component, ]
  fault("a cycle among ", paste(sort(component), collapse = ", "), ": ",
    paste(unique(sprintf("%s %s() -> %s %s()", inner$from, inner$caller, inner$to, inner$callee)), collapse = "; "))
}

cat(sprintf("R/: %d files in %d layers, %d uses between files (%d file to file)\n",
  length(code$files), length(unique(layers$layer)), nrow(uses), nrow(file_edges)))
# For make check: the files and the faults.
if (!is.null(option("--counts"))) writeLines(paste(length(code$files), length(faults)), option("--counts"))
if (length(faults)) {
  cat(paste0("FAULT: ", faults, "\n"), sep = "")
  quit(status = 1)
}
cat("no cycle, no call into a higher layer, the families apart\n")
