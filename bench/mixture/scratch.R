# Where study.R keeps the rows of each data set it has run and summarise.R
# reads them: build scratch, not results (its raw*/ directories resume a
# stopped study; `make clean` removes them).
study_scratch <- file.path(here, "..", "..", "build", "bench", "mixture")
