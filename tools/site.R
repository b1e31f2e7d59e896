# Usage: Rscript tools/site.R SOURCE_DIR SITE_DIR
# Builds the pkgdown site of SOURCE_DIR into SITE_DIR against the installed
# package (R_LIBS), then the study results that the README and
# DEVELOPING.md link to, each at its path in the tree so that the links
# hold on the site.
args <- commandArgs(trailingOnly = TRUE)
src <- args[[1]]
site <- args[[2]]
pkgdown::build_site(src, override = list(destination = site),
  install = FALSE, new_process = FALSE, devel = FALSE, preview = FALSE)

pkg <- pkgdown::as_pkgdown(src, override = list(destination = site))
studies <- list.files(file.path(src, "bench"), pattern = "[.]md$", recursive = TRUE)
for (md in file.path("bench", studies)) {
  # pkgdown renders only the tree's top-level .md files; its internals
  # render these the same way (pkgdown is Debian's 2.0.7).
  body <- pkgdown:::markdown_body(file.path(src, md), strip_header = TRUE)
  out <- sub("[.]md$", ".html", md)
  dir.create(file.path(site, dirname(out)), recursive = TRUE, showWarnings = FALSE)
  pkgdown:::render_page(pkg, "title-body",
    data = list(pagetitle = attr(body, "title"), body = body), path = out)
}

# Two fixes to what pkgdown 2.0.7 writes. Without a logo it still writes
# an empty logo image at the head of every page. And it turns a link to
# another of the tree's markdown files into a link to FILE.html, but not
# when the link has an anchor, and the README and NEWS become index.html
# and news/index.html; here every link to a markdown file of the tree, or
# to a FILE.html that is missing, points at that file's page.
page_of <- function(md) {
  if (md == "README.md") return("index.html")
  if (md == "NEWS.md") return("news/index.html")
  sub("[.]md$", ".html", md)
}
relative <- function(to, from_dir) {
  up <- if (from_dir == ".") 0 else length(strsplit(from_dir, "/")[[1]])
  paste0(strrep("../", up), to)
}
for (page in list.files(site, pattern = "[.]html$", recursive = TRUE)) {
  if (startsWith(page, "mathjax/")) next
  path <- file.path(site, page)
  html <- readLines(path, warn = FALSE, encoding = "UTF-8")
  fixed <- gsub("<img src=\"\" class=\"logo\" alt=\"\">", "", html, fixed = TRUE)
  links <- gregexpr("href=\"[^\":#]*[.](md|html)(#[^\"]*)?\"", fixed)
  regmatches(fixed, links) <- lapply(regmatches(fixed, links), function(hrefs) {
    vapply(hrefs, function(h) {
      target <- sub("^href=\"([^\"#]*)(#[^\"]*)?\"$", "\\1", h)
      anchor <- sub("^href=\"[^\"#]*(#[^\"]*)?\"$", "\\1", h)
      from_dir <- dirname(page)
      if (grepl("[.]html$", target)) {
        if (file.exists(file.path(site, from_dir, target))) return(h)
        target <- sub("[.]html$", ".md", target)
      }
      tree <- normalizePath(file.path(src, from_dir, target), mustWork = FALSE)
      if (!file.exists(tree)) return(h)
      md <- substring(tree, nchar(normalizePath(src)) + 2)
      sprintf("href=\"%s%s\"", relative(page_of(md), from_dir), anchor)
    }, "", USE.NAMES = FALSE)
  })
  if (!identical(fixed, html)) writeLines(fixed, path, useBytes = TRUE)
}
