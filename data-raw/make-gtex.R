# Writes inst/extdata/gtex-tissue1.fastqtl.gz and gtex-tissue2.fastqtl.gz,
# the real-data example: a subset of two GTEx tissues' FastQTL nominal-pass
# output (cis-eQTL effect estimates with their standard errors), as
# published with the stephenslab/gtexresults repository (data/fastqtl/,
# MIT licence; see inst/extdata/gtex-fastqtl.md). Run from the repository
# root, with the directory holding Tissue_1.fastqtl.gz and
# Tissue_2.fastqtl.gz as the argument:
#   Rscript data-raw/make-gtex.R ../shared/data/gtex-fastqtl
#
# Kept: every row of the two genes both files hold with the most signal in
# either tissue, and the first 200 rows of a gene that only one file holds
# in each, so that joining the two files leaves rows in one only. The rows
# are copied as they are (FastQTL's "-nan" included), in the files' order.
args <- commandArgs(trailingOnly = TRUE)
source_dir <- if (length(args)) args[1] else "../shared/data/gtex-fastqtl"
shared_genes <- c("ENSG00000227232.5", "ENSG00000241860.6")
own_genes <- c(Tissue_1 = "ENSG00000186092.4", Tissue_2 = "ENSG00000279457.4")
own_rows <- 200L
for (k in 1:2) {
  tissue <- paste0("Tissue_", k)
  lines <- readLines(gzfile(file.path(source_dir, paste0(tissue, ".fastqtl.gz"))))
  gene <- sub("\t.*", "", lines[-1])
  own <- which(gene == own_genes[[tissue]])[seq_len(own_rows)]
  keep <- sort(c(which(gene %in% shared_genes), own))
  out <- gzfile(file.path("inst", "extdata", sprintf("gtex-tissue%d.fastqtl.gz", k)), "w")
  writeLines(c(lines[1], lines[-1][keep]), out)
  close(out)
}
