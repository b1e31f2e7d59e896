# The columns of the posterior table, once: each row of the table below is
# a column and what the rest of the package does with it; every list of
# columns elsewhere is derived from it here. A new column is a row here
# and its formula in each family's posterior_chunk() (see prior-family.R).
# What each column means is written in ?dorvane_posterior (predict.R).
#
#   core      every family gives it; the others are NA where a family
#             leaves them out. A missing core value is a pair whose
#             posterior double precision cannot hold.
#   rated     the whole table carries the list rate of this local rate
#             (error-rates.R): its q- or s-value.
#   z_scaled  on the z scale in a family's chunk: for a fit to estimates
#             with standard errors the table has it times the standard
#             error of its coordinate (the column's last character), and
#             the z-scale value as z_<column>.
#   by        the discovery list it orders (dorvane_discoveries()'s
#             `by`), if any; "-" for none.
#
# A local rate lfdr... has the list rate qvalue..., lfsr... has svalue...
# (list_rate_name()).
posterior_column_table <- utils::read.table(header = TRUE, stringsAsFactors = FALSE, text = "
  column       core   rated  z_scaled  by
  prob         TRUE   FALSE  FALSE     -
  odds         TRUE   FALSE  FALSE     -
  mean1        TRUE   FALSE  TRUE      -
  mean2        TRUE   FALSE  TRUE      -
  lfdr         TRUE   TRUE   FALSE     signal
  sd1          TRUE   FALSE  TRUE      -
  sd2          TRUE   FALSE  TRUE      -
  lfsr1        TRUE   TRUE   FALSE     sign1
  lfsr2        TRUE   TRUE   FALSE     sign2
  prob_null    FALSE  FALSE  FALSE     -
  prob_only1   FALSE  FALSE  FALSE     -
  prob_only2   FALSE  FALSE  FALSE     -
  prob_shared  FALSE  FALSE  FALSE     -
  lfdr_only1   FALSE  FALSE  FALSE     only1
  lfdr_only2   FALSE  FALSE  FALSE     only2
  mean_diff    FALSE  FALSE  FALSE     -
  lfsr_diff    FALSE  FALSE  FALSE     differ
")

list_rate_name <- function(local) sub("^lfsr", "svalue", sub("^lfdr", "qvalue", local))

# The table's columns as the families give them, in the table's order.
posterior_columns <- posterior_column_table$column
core_posterior_columns <- with(posterior_column_table, column[core])

# Each list rate the whole table carries and the local rate it is made of.
error_rate_columns <- with(posterior_column_table, stats::setNames(column[rated], list_rate_name(column[rated])))

# Each z-scale column of a fit to estimates with standard errors and the
# column whose value it keeps.
z_scale_columns <- with(posterior_column_table, stats::setNames(column[z_scaled], paste0("z_", column[z_scaled])))

# The list rate, and the local rate that orders the evidence, behind each
# kind of discovery. Every local rate is at least lfdr (a null pair is a
# false discovery of every kind), which the lists rely on.
discovery_columns <- with(posterior_column_table[posterior_column_table$by != "-", ],
  stats::setNames(lapply(column, function(local) c(rate = list_rate_name(local), local = local)), by))
