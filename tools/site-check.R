# Usage: Rscript tools/site-check.R SITE_DIR SCRATCH_DIR RESULT_FILE
# Opens every page of the built site in headless Chromium (through a
# harness page that loads each in an iframe, tools/site-check.js) and
# fails on a page that does not render (no content, a script error, TeX
# left untypeset, not loaded in time), a broken image, a broken link
# within the site or an anchor that the target page does not have. Links
# to other sites are counted but not followed: the check runs without
# network, and the pages load nothing remote (tools/site.sh). Writes
# "PASSED FAILED": one check per page, per image, per script or style
# sheet and per link within the site.
args <- commandArgs(trailingOnly = TRUE)
site <- normalizePath(args[[1]], mustWork = TRUE)
scratch <- args[[2]]
result <- args[[3]]
unlink(scratch, recursive = TRUE)
dir.create(scratch, recursive = TRUE)
scratch <- normalizePath(scratch)

file_url <- function(path) paste0("file://", utils::URLencode(path))
url_path <- function(url) utils::URLdecode(sub("^file://", "", url))

# MathJax's own files are its, not the site's pages.
pages <- list.files(site, pattern = "[.]html$", recursive = TRUE)
pages <- sort(pages[!startsWith(pages, "mathjax/")])
page_urls <- file_url(file.path(site, pages))

script <- normalizePath(file.path(dirname(sub("^--file=", "", grep("^--file=", commandArgs(), value = TRUE))), "site-check.js"))
harness <- file.path(scratch, "harness.html")
writeLines(c(
  "<!DOCTYPE html><html><head><meta charset='utf-8'></head><body>",
  "<pre id='report'></pre>",
  "<iframe id='page' style='width:1200px;height:900px'></iframe>",
  sprintf("<script>var pages = [%s];</script>", paste0('"', page_urls, '"', collapse = ",")),
  sprintf("<script src='%s'></script>", file_url(script)),
  "</body></html>"
), harness)

chromium <- Sys.which("chromium")
if (!nzchar(chromium)) stop("site-check: chromium is not installed (Debian package chromium)")
flags <- c("--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
  "--disable-background-networking", "--disable-component-update", "--disable-sync",
  paste0("--user-data-dir=", file.path(scratch, "profile")),
  # The harness reads the pages it loads; file:// pages are otherwise each
  # their own origin.
  "--allow-file-access-from-files",
  "--enable-logging=stderr", "--v=0",
  # Virtual time runs ahead while the pages wait on nothing, so the budget
  # is an upper bound, not a wait.
  "--virtual-time-budget=600000")
# Chromium's sandbox refuses to start as root.
if (system2("id", "-u", stdout = TRUE) == "0") flags <- c(flags, "--no-sandbox")
dom_file <- file.path(scratch, "dom.html")
log_file <- file.path(scratch, "chromium.log")
status <- system2("timeout", c("600", chromium, flags, "--dump-dom", shQuote(file_url(harness))),
  stdout = dom_file, stderr = log_file)

dom <- paste(readLines(dom_file, warn = FALSE), collapse = "\n")
report <- regmatches(dom, regexpr("(?s)<pre id=\"report\">.*?</pre>", dom, perl = TRUE))
if (status != 0 || length(report) == 0 || !nzchar(gsub("<[^>]*>", "", report))) {
  cat(tail(readLines(log_file, warn = FALSE), 20), sep = "\n")
  cat("site-check: Chromium exited with status", status, "and no report\n")
  writeLines("0 1", result)
  quit(status = 1)
}
rows <- strsplit(strsplit(gsub("</?pre[^>]*>", "", report), "\n")[[1]], " ")
rows <- lapply(rows, function(r) vapply(r, utils::URLdecode, "", USE.NAMES = FALSE))
field <- function(i) vapply(rows, function(r) if (length(r) >= i) r[[i]] else "", "")
report <- data.frame(page = url_path(field(1)), kind = field(2), value = field(3), extra = field(4))
report$page <- substring(report$page, nchar(site) + 2)

failures <- character()
passed <- 0
check <- function(ok, page, what) {
  if (ok) passed <<- passed + 1 else failures <<- c(failures, sprintf("%s: %s", page, what))
}

# Script errors, as Chromium logs them for each page.
log <- readLines(log_file, warn = FALSE)
errors <- grep("CONSOLE.*Uncaught", log, value = TRUE)
error_page <- substring(url_path(sub(".*source: (file://[^ ]*).*", "\\1", errors)), nchar(site) + 2)

ids <- split(report$value[report$kind == "id"], report$page[report$kind == "id"])
for (page in pages) {
  rendered <- report$value[report$page == page & report$kind == "render"]
  math <- as.numeric(report$value[report$page == page & report$kind == "math"])
  why <- c(
    if (length(rendered) == 0) "not reported" else if (rendered[[1]] != "ok") rendered[[1]],
    if (length(math) && math > 0) sprintf("TeX left untypeset (%d places)", math),
    if (page %in% error_page) sprintf("script error: %s", sub(".*CONSOLE[^\"]*\"([^\"]*)\".*", "\\1", errors[error_page == page][[1]]))
  )
  check(length(why) == 0, page, paste("does not render:", paste(why, collapse = "; ")))
}

images <- report[report$kind == "image", ]
for (i in seq_len(nrow(images))) {
  check(images$extra[[i]] == "ok", images$page[[i]], sprintf("image %s does not load", images$value[[i]]))
}

# Scripts and style sheets: from the site itself, and there.
resources <- report[report$kind == "resource", ]
for (i in seq_len(nrow(resources))) {
  url <- resources$value[[i]]
  target <- url_path(sub("[?#].*$", "", url))
  check(startsWith(url, "file://") && startsWith(target, paste0(site, "/")) && file.exists(target),
    resources$page[[i]], sprintf("loads %s, which is %s", url,
      if (!startsWith(url, "file://")) "not part of the site" else "missing"))
}

links <- report[report$kind == "link", ]
external <- !startsWith(links$value, "file://")
local <- links[!external, ]
for (i in seq_len(nrow(local))) {
  target <- url_path(sub("[?#].*$", "", local$value[[i]]))
  anchor <- if (grepl("#", local$value[[i]])) utils::URLdecode(sub("^[^#]*#", "", local$value[[i]])) else ""
  if (dir.exists(target)) target <- file.path(target, "index.html")
  where <- sprintf("link to %s", local$value[[i]])
  if (!startsWith(target, paste0(site, "/"))) {
    check(FALSE, local$page[[i]], paste(where, "leads out of the site"))
  } else if (!file.exists(target)) {
    check(FALSE, local$page[[i]], paste(where, "has no target"))
  } else if (nzchar(anchor) && grepl("[.]html$", target)) {
    rel <- substring(target, nchar(site) + 2)
    check(anchor %in% ids[[rel]], local$page[[i]], sprintf("%s: the page has no anchor #%s", where, anchor))
  } else {
    check(TRUE, local$page[[i]], where)
  }
}

cat(sprintf("site-check: %d pages, %d images, %d scripts and style sheets, %d links within the site checked; %d links to other sites not followed\n",
  length(pages), nrow(images), nrow(resources), nrow(local), sum(external)))
if (length(failures)) cat(unique(failures), sep = "\n")
writeLines(paste(passed, length(failures)), result)
quit(status = if (length(failures)) 1 else 0)
