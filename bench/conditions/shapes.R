# What was tried against the `heavy` scenario's miss (study.R): shared
# shapes with unequal sds added to the default grid, so that a large effect
# in one coordinate beside a small one in the other need not be called an
# effect in one coordinate only. Not the package's model: each variant
# replaces mixture_components() in the loaded namespace for this run.
#
#   nice Rscript bench/conditions/shapes.R [data sets per scenario] [cores]
#
# writes bench/results/conditions/SHAPES.md. Against build/rlib (DORVANE_LIB names
# another library); at most 3 cores.

source("bench/conditions/setup.R")

# The extra shapes of each variant: correlation and the sds of the two
# coordinates (the larger 1), each shape at every scale of the grid.
both_ways <- function(ratio, rho) {
  g <- expand.grid(rho = rho, ratio = ratio, first_small = c(TRUE, FALSE))
  data.frame(rho = g$rho, d1 = ifelse(g$first_small, g$ratio, 1), d2 = ifelse(g$first_small, 1, g$ratio))
}
variants <- list(
  default = NULL,
  `1/4, rho 0` = both_ways(1 / 4, 0),
  `1/4, rho 0 and 0.5` = both_ways(1 / 4, c(0, 0.5)),
  `1/2, rho 0.9` = both_ways(1 / 2, 0.9),
  `1/2, rho 0, 0.5, 0.9` = both_ways(1 / 2, c(0, 0.5, 0.9)),
  `1/4 and 1/2, rho 0, 0.5, 0.9` = both_ways(c(1 / 4, 1 / 2), c(0, 0.5, 0.9)),
  `1/16, 1/8 and 1/4, rho 0` = both_ways(c(1 / 16, 1 / 8, 1 / 4), 0)
)

ns <- asNamespace("dorvane")
default_components <- get("mixture_components", ns)
with_shapes <- function(extra) {
  function(scales, rhos = get("mixture_shared_rhos", ns), data_shape = NULL, ref = c(1, 1)) {
    grid <- extra[rep(seq_len(nrow(extra)), each = length(scales)), ]
    s2 <- rep(scales * scales, nrow(extra))
    rbind(default_components(scales, rhos, data_shape, ref), data.frame(kind = "shared", rho = grid$rho,
      scale = sqrt(s2), u11 = s2 * grid$d1^2, u12 = s2 * grid$rho * grid$d1 * grid$d2, u22 = s2 * grid$d2^2,
      det_u = s2 * s2 * (grid$d1 * grid$d2)^2 * (1 - grid$rho) * (1 + grid$rho)))
  }
}

one_data_set <- function(variant, name, rep) {
  extra <- variants[[variant]]
  utils::assignInNamespace("mixture_components", if (is.null(extra)) default_components else with_shapes(extra),
    "dorvane")
  set.seed(1000L * match(name, names(scenarios)) + rep)
  truth <- simulate_truth(scenarios[[name]])
  t1 <- truth$theta1
  t2 <- truth$theta2
  secs <- system.time(fit <- suppressWarnings(dorvane_fit(truth$est, cor = 0)))[["elapsed"]]
  rows <- list()
  for (fdr in c(0.05, 0.1)) {
    for (by in c("only1", "only2", "differ")) {
      scored <- scored_list(fit, fdr, by, t1, t2)
      r <- scored$r
      true_set <- scored$true_set
      right <- scored$right
      rows[[length(rows) + 1L]] <- data.frame(variant = variant, scenario = name, list = by, target = fdr,
        fdp = if (length(r)) mean(!right) else 0, power = if (sum(true_set)) sum(right) / sum(true_set) else NA,
        secs = secs)
    }
  }
  do.call(rbind, rows)
}

studied <- c("heavy", "mixed", "no_effect2")
jobs <- expand.grid(rep = seq_len(reps), name = studied, variant = names(variants), stringsAsFactors = FALSE)
started <- Sys.time()
out <- parallel::mclapply(seq_len(nrow(jobs)), function(i) one_data_set(jobs$variant[i], jobs$name[i], jobs$rep[i]),
  mc.cores = cores, mc.preschedule = FALSE)
bad <- vapply(out, inherits, TRUE, "try-error")
if (any(bad)) stop("data sets failed: ", paste(which(bad), collapse = ", "), "\n", out[[which(bad)[1]]])
res <- do.call(rbind, out)
minutes <- as.numeric(difftime(Sys.time(), started, units = "mins"))

mean_se <- function(x) sprintf("%.4f ± %.4f", mean(x), stats::sd(x) / sqrt(length(x)))
groups <- split(res, list(res$variant, res$scenario, res$list, res$target), drop = TRUE)
table <- do.call(rbind, lapply(groups, function(g) {
  data.frame(`extra shared shapes (sd ratio)` = g$variant[1], scenario = g$scenario[1], list = g$list[1],
    target = g$target[1], fdp = mean_se(g$fdp), power = sprintf("%.3f", mean(g$power)),
    `fit s (median)` = sprintf("%.1f", stats::median(g$secs)), check.names = FALSE)
}))
table <- table[order(match(table$scenario, studied), table$list, table$target,
  match(table[[1]], names(variants))), ]
md_table <- function(d) {
  c(paste0("| ", paste(names(d), collapse = " | "), " |"), paste0("|", strrep("---|", ncol(d))),
    apply(d, 1, function(r) paste0("| ", paste(trimws(r), collapse = " | "), " |")))
}
lines <- c(
  "# Unequal shared shapes against the `heavy` miss: what was tried",
  "",
  sprintf(paste0("Written by `bench/conditions/shapes.R` (%d data sets per scenario, n = %d pairs each, per-pair ",
    "standard errors, the seeds of `study.R`; %.1f minutes on %d cores). Each variant adds shared shapes whose ",
    "sds are in the given ratio (either coordinate the smaller) to the default grid, at every scale; `default` is ",
    "the package's grid. None is the package's model: none brings `only2` in `heavy` near its target; the ",
    "smallest ratios cost `no_effect2`'s `only1` list a third of its power, and the most shapes bring `differ` ",
    "within its rate but `only1` out of it. See RESULTS.md for why the miss stays."),
    reps, n, minutes, cores),
  "",
  md_table(table)
)
writeLines(lines, file.path(out_dir, "SHAPES.md"))
cat(lines, sep = "\n")
