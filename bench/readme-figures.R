# Usage: Rscript bench/readme-figures.R [README]
# Writes the README's "How well it works" figures (between its
# studies:begin and studies:end markers) from the results files that the
# studies and benchmarks write under bench/results/ (inference/RESULTS.md,
# r/DISCOVERIES.md, r/SPEED.md, r/CLI.md, mixture/RESULTS.md, SPEED.md and
# SPEED-scenarios.md), so that the README
# quotes what the last runs measured. `make readme-figures` runs it; the
# readme-figures-check stage fails when the README differs from its output.
args <- commandArgs(trailingOnly = TRUE)
readme <- if (length(args)) args[[1]] else "README.md"
root <- normalizePath(file.path(dirname(sub("^--file=", "", grep("^--file=", commandArgs(), value = TRUE))), ".."))
results <- function(path) readLines(file.path(root, path), encoding = "UTF-8")

# The markdown table whose header row starts with `first` (after the
# section heading `section`, if given), as a data frame of text cells.
md_table <- function(lines, first, section = NULL) {
  if (!is.null(section)) lines <- lines[-seq_len(grep(section, lines, fixed = TRUE)[[1]])]
  start <- grep(paste0("^\\| ", first, " \\|"), lines)[[1]]
  end <- start + 1
  while (end < length(lines) && startsWith(lines[[end + 1]], "|")) end <- end + 1
  cells <- lapply(lines[start:end], function(l) trimws(strsplit(sub("^\\|(.*)\\|$", "\\1", l), "|", fixed = TRUE)[[1]]))
  out <- as.data.frame(do.call(rbind, cells[-(1:2)]), stringsAsFactors = FALSE)
  names(out) <- cells[[1]]
  out
}
# The first number in each string.
num <- function(x) {
  x <- gsub(",", "", x)
  as.numeric(regmatches(x, regexpr("-?[0-9]+([.][0-9]+)?(e[+-]?[0-9]+)?", x)))
}
power10 <- function(x) sprintf("10^%d", round(log10(x)))
# The number that follows `pattern` in the first line that has it.
after <- function(lines, pattern) {
  line <- grep(pattern, lines, value = TRUE)[[1]]
  num(sub(paste0(".*?", pattern), "", line, perl = TRUE))
}
span <- function(x, fmt = "%s", sep = " to ") {
  r <- range(x)
  if (r[[1]] == r[[2]]) sprintf(fmt, r[[1]]) else paste(sprintf(fmt, r[[1]]), sprintf(fmt, r[[2]]), sep = sep)
}
big <- function(x) formatC(x, format = "d", big.mark = ",")

inference <- results("bench/results/inference/RESULTS.md")

noise <- md_table(inference, "Sigma", "## No false signal on pure noise")
seeds <- num(noise[["seeds with any discovery"]])
per_case <- num(sub(".*/", "", noise[["seeds with any discovery"]]))[[1]]
penalised <- noise$nullweight == "10"
plain_all <- num(noise[["discoveries (max)"]]) == num(noise$n)
noise200 <- md_table(inference, "Sigma", "The same with 200 seeds per case")
share200 <- 100 * num(noise200[["seeds with any discovery"]]) / num(sub(".*/", "", noise200[["seeds with any discovery"]]))

recovery <- md_table(inference, "p", "## Signal recovery")
within <- do.call(rbind, lapply(strsplit(recovery[["within 4 SE (p, v11, rho, v22)"]], ","), num))
seeds_recovery <- after(inference[grep("## Signal recovery", inference):length(inference)], "n = [0-9]+, ")
sets_recovery <- sum(recovery$nullweight == "10") * seeds_recovery
ratio <- 100 * num(recovery[["ratio: mean [min, max]"]])

coverage <- md_table(inference, "parameter", "## Coverage of confint()")
coverage_text <- inference[grep("## Coverage of confint()", inference, fixed = TRUE):length(inference)]
replicates <- num(grep("replicates of n = ", coverage_text, value = TRUE)[[1]])
coverage_n <- after(coverage_text, "replicates of n = ")
profile <- num(coverage[["profile coverage (SE)"]])

boot_text <- inference[grep("## Calibration of dorvane_signal_test()", inference, fixed = TRUE):length(inference)]
calibration <- md_table(boot_text, "p-value")
as_returned <- calibration[calibration[["p-value"]] == "as returned", ]
ks_p <- num(sub(".*p = ", "", as_returned[["KS against uniform"]]))
power <- md_table(boot_text, "n")
power_n <- num(power$n)
power_p <- num(power$p)
power_rate <- num(power[["p-value <= 0.05"]])
detect <- function(n, p) {
  rate <- power_rate[power_n == n & power_p == p]
  if (rate == 100) "always" else sprintf("%.0f %% of the time", rate)
}
weakest <- min(power_p)
small_n <- min(power_n[power_p == weakest])
large_n <- max(power_n[power_p == weakest])

discoveries <- md_table(results("bench/results/r/DISCOVERIES.md"), "scenario")
fdp <- num(discoveries[["mean FDP (s.e.)"]])
fdp_se <- num(sub(".*\\(", "", discoveries[["mean FDP (s.e.)"]]))
target <- num(discoveries$target)
over <- fdp - target > 2 * fdp_se
sets_discoveries <- after(results("bench/results/r/DISCOVERIES.md"), "Each scenario: ")
targets <- sort(unique(target))
fdp_ranges <- vapply(targets, function(t) sprintf("%s at %g %%", span(fdp[target == t & !over], "%.3f", "–"), 100 * t), "")
exceptions <- if (any(over)) {
  sprintf("; it exceeds the target by more than two standard errors only for %s",
    paste(sprintf("%s in the %s scenario (%.3f at %g %%)", discoveries$list[over],
      discoveries$scenario[over], fdp[over], 100 * target[over]), collapse = ", "))
} else ""

speed <- results("bench/results/r/SPEED.md")
steps <- md_table(speed, "step")
fit_step <- steps$after[startsWith(steps$step, "`dorvane_fit`, cores = 1")]
fit_units <- num(fit_step)
fit_seconds <- num(sub("^[^(]*\\(", "", fit_step))
cores <- md_table(speed, "cores", "## Cores")
many <- cores[num(cores$cores) > 1, ]
huge <- steps$after[grepl("^10\\^8", steps$step)]
huge_cores <- num(sub(".*cores = ", "", steps$step[grepl("^10\\^8", steps$step)]))

cli <- md_table(results("bench/results/r/CLI.md"), "stage")
cli_seconds <- function(stage) num(cli$seconds[cli$stage == stage | startsWith(cli$stage, paste(stage, "("))])
cli_rows <- after(results("bench/results/r/CLI.md"), "UTC \\([^)]*\\): ")
fit_share <- cli_seconds("fit") / cli_seconds("all stages")

mixture <- results("bench/results/mixture/RESULTS.md")
mixture_lists <- function(target) {
  t <- md_table(mixture, "scenario", sprintf("### Lists at %g %%", 100 * target))
  # Cell by cell: num() drops the cells without a number ("–", "NA"),
  # which would shift the rest of a column.
  first_num <- function(cell) {
    x <- num(cell)
    if (length(x)) x[[1]] else NA_real_
  }
  fdp <- function(col) vapply(gsub("*", "", t[[col]], fixed = TRUE), first_num, 0, USE.NAMES = FALSE)
  power <- function(col) vapply(ifelse(grepl("/", t[[col]]), sub(".*/", "", t[[col]]), ""), first_num, 0, USE.NAMES = FALSE)
  data.frame(scenario = t$scenario, sets = num(t$sets), method = t$method, target = target,
    signal = fdp("signal"), sign1 = fdp("sign of w1"), sign2 = fdp("sign of w2"),
    power_signal = power("signal"), power_sign1 = power("sign of w1"), power_sign2 = power("sign of w2"))
}
all_mix <- rbind(mixture_lists(0.05), mixture_lists(0.1))
# The headline is on the truths (a)-(j); those that test what the data can
# tell, (k)-(p), have a figure of their own.
mix <- all_mix[grepl("^[a-j]_", all_mix$scenario), ]
mix_excess <- with(mix[mix$method == "mixture", ], max(c(signal, sign1, sign2) - target, na.rm = TRUE))
# The mixture's power against the true prior's (the oracle's), worst list,
# where the oracle is exact: the normal model, shared plus single-coordinate
# effects, per-pair standard errors.
power_cols <- c("power_signal", "power_sign1", "power_sign2")
power_of <- function(method) {
  rows <- mix[mix$method == method & mix$scenario %in% c("a_normal", "b_three_part", "f_per_pair_se"), ]
  unlist(rows[order(rows$scenario, rows$target), power_cols])
}
mix_power_loss <- max(0, 1 - min(power_of("mixture") / power_of("oracle")))
normal_sign <- function(target) with(mix[mix$method == "normal" & mix$target == target, ], max(sign1, sign2))
# A coordinate with no effect, standard errors reported too small, a
# noise correlation given wrongly, small samples, t noise.
absent <- md_table(mixture, "scenario", "### A coordinate with no effect")
absent_sets <- function(method) {
  cells <- absent$`data sets`[absent$method == method]
  c(max(num(cells)), max(num(sub(".*/ ", "", cells))))
}
at5 <- all_mix[all_mix$target == 0.05, ]
worst_fdp <- function(pattern, method, lists = c("signal", "sign1", "sign2")) {
  rows <- at5[grepl(pattern, at5$scenario) & at5$method == method, lists, drop = FALSE]
  max(unlist(rows), na.rm = TRUE)
}
widths <- md_table(mixture, "scenario", "### The null's widths")
misreported <- widths[grepl("^m_", widths$scenario), ]
width_error <- max(abs(c(num(misreported$`factor of w1`) - num(misreported$truth),
  num(misreported$`factor of w2`) - num(sub("^[^,]*, ", "", misreported$truth)))))
small_samples <- at5[grepl("^o_n", at5$scenario) & at5$method == "mixture", ]
mix_noise <- md_table(mixture, "scenario", "### Pure noise")
mix_noise <- mix_noise[mix_noise$method == "mixture", ]
cells <- unlist(mix_noise[c("signal", "sign of w1", "sign of w2")])
noise_listed <- max(num(cells))
noise_sets <- max(num(sub(".*/", "", cells)))
mix_speed <- results("bench/results/mixture/SPEED.md")
mix_speed_table <- md_table(mix_speed, "prior")
mix_ratio <- num(sub(".*\\(median ", "", grep("^Mixture / normal", mix_speed, value = TRUE)))
mix_small_line <- grep("^At n = 20,000", mix_speed, value = TRUE)
mix_small <- num(sub(".*fit \\+ table ", "", mix_small_line))[1]
mix_small_given <- num(sub(".*to 3: ", "", mix_small_line))[1]
mix_small_per_pair <- num(sub(".*`cor` given, ", "", mix_small_line))[1]
mix_scenarios <- num(strsplit(sub("^All data sets: ", "", grep("^All data sets:", results("bench/results/mixture/SPEED-scenarios.md"),
  value = TRUE)), ",")[[1]])

bullet <- function(...) strwrap(paste0(...), width = 74, initial = "- ", prefix = "  ")
figures <- c(
  bullet("**The mixture prior on data no prior was drawn from** ([bench/results/mixture/RESULTS.md](bench/results/mixture/RESULTS.md)): ",
    sprintf("over %d scenarios of 20,000 pairs (%d data sets each: the normal model, shared plus single-coordinate ",
      length(unique(mix$scenario)), min(mix$sets)),
    "effects, t and Laplace tails, rank-one signals, many tiny effects, per-pair standard errors varying ",
    "30-fold, effects scaling with them, a noise correlation left to be estimated, pure noise, gross outliers), ",
    sprintf("the default mixture prior keeps the mean false discovery proportion of every list (signal, sign of w1, sign of w2, at 5 %% and 10 %%) within %.3f of its target, ", max(mix_excess, 0)),
    sprintf("with power within %d %% of the true prior's on the normal model, shared plus single-coordinate effects and per-pair standard errors, ",
      max(1L, as.integer(ceiling(100 * mix_power_loss - 1e-9)))),
    sprintf("where the normal prior's sign lists reach %.2f at 5 %% and %.2f at 10 %%; ", normal_sign(0.05), normal_sign(0.1)),
    if (noise_listed == 0) sprintf("on pure noise (%d scenarios, %d data sets each) no list at 5 %% holds anything. ",
      nrow(mix_noise), noise_sets) else sprintf("on pure noise (%d scenarios) a list at 5 %% holds anything in at most %d of %d data sets. ",
      nrow(mix_noise), noise_listed, noise_sets),
    sprintf("Fit + table: %.2f s for 20,000 pairs (with per-pair standard errors %.2f s, and %.2f s with the noise correlation estimated); at 10^6 pairs %.1f times the normal prior's time, peak memory %s MB ([bench/results/mixture/SPEED.md](bench/results/mixture/SPEED.md)); on the study's own data sets a median of %.2f s and at most %.2f s ([bench/results/mixture/SPEED-scenarios.md](bench/results/mixture/SPEED-scenarios.md)).",
      mix_small, mix_small_given, mix_small_per_pair, mix_ratio, mix_speed_table[["peak RSS (MB)"]][mix_speed_table$prior == "mixture"],
      mix_scenarios[1], mix_scenarios[2])),
  bullet("**What the data can tell** ([bench/results/mixture/RESULTS.md](bench/results/mixture/RESULTS.md)): ",
    sprintf("where one coordinate has no effect at all (three set-ups), the default's sign list for it at 5 %% held anything in at most %d of %d data sets (the normal prior's in up to %d of %d). ",
      absent_sets("mixture")[1], absent_sets("mixture")[2], absent_sets("normal")[1], absent_sets("normal")[2]),
    sprintf("At 300 to 5,000 pairs its lists at 5 %% stand at %.3f to %.3f. ", min(unlist(small_samples[c("signal", "sign1", "sign2")])),
      max(unlist(small_samples[c("signal", "sign1", "sign2")]))),
    sprintf("Standard errors reported 10 to 25 %% too small put up to %.2f false discoveries in its lists at 5 %%, ", worst_fdp("^m_", "mixture")),
    sprintf("and the fit warns: it estimates how wide each coordinate's null z-scores are (within %.3f of the truth on average). ", width_error),
    sprintf(paste0("With `null = \"checked\"` (the standard errors as given unless clearly too small, a given noise correlation checked against the data's) ",
      "those lists, and those of a noise correlation given wrongly (%.2f by default), stand at or below %.3f, and on the other truths it is the default's fit, but for a few data sets of many tiny effects, which it takes as a wider null; ",
      "`null = \"empirical\"` gives at most %.3f there. "),
      worst_fdp("^n_", "mixture"), max(worst_fdp("^m_", "mixture_checked"), worst_fdp("^n_", "mixture_checked")),
      max(worst_fdp("^m_", "mixture_empirical"), worst_fdp("^n_", "mixture_empirical"))),
    sprintf("No method built here holds its rate under t-distributed noise (5 df): even the true prior's lists reach %.2f.",
      worst_fdp("^p_", "oracle"))),
  bullet("**No signal in noise** ([bench/results/inference/RESULTS.md](bench/results/inference/RESULTS.md)): ",
    sprintf("on pure noise (n = %s, two noise covariances, %d seeds each) ",
      paste(power10(unique(num(noise$n))), collapse = " and "), per_case),
    sprintf("the normal prior's fit lists a pair at 5 %% FDR in at most %d seed%s of %d ",
      max(seeds[penalised]), if (max(seeds[penalised]) == 1) "" else "s", per_case),
    sprintf("(over 200 seeds: %s %%, as a 5 %% error rate allows); ", span(share200, "%.1f")),
    sprintf("plain maximum likelihood listed pairs in %s seeds of %d%s.",
      span(seeds[!penalised]), per_case, if (any(plain_all[!penalised])) ", in some of them every pair" else "")),
  bullet(sprintf("**Recovery**: with p from %s to %s, ", min(num(recovery$p)), max(num(recovery$p))),
    if (all(within == seeds_recovery)) "every estimate" else
      sprintf("%d of %d estimates", sum(within[recovery$nullweight == "10", ]), 4 * sets_recovery),
    sprintf(" of %s data sets %s within 4 standard errors of the truth, ", big(sets_recovery),
      if (all(within == seeds_recovery)) "lies" else "lie"),
    sprintf("and the fitted prior finds %s %% of the true discoveries the true prior finds.",
      span(round(ratio), "%d", "–"))),
  bullet(sprintf("**Intervals**: over %s data sets of %s pairs the 95 %% profile intervals cover ",
      big(replicates), big(coverage_n)),
    sprintf("%s in %s %% of them.",
      paste(paste(coverage$parameter[-nrow(coverage)], collapse = ", "), "and", coverage$parameter[nrow(coverage)]),
      span(profile, "%.1f", "–"))),
  bullet(sprintf("**Signal test**: on pure noise its p-values are uniform (%s data sets ",
      after(boot_text, ", n = [0-9]+, ")),
    sprintf("of %s pairs, B = %s: %s below 0.05, Kolmogorov-Smirnov p = %s); ",
      big(after(boot_text, ", n = ")), after(boot_text, "with B = "),
      sub(" \\(.*", "", as_returned[["<= 0.05"]]), ks_p),
    sprintf("at p = %s and n = %s it detects signal %s, at n = %s %s.",
      weakest, big(small_n), detect(small_n, weakest), big(large_n), detect(large_n, weakest))),
  bullet("**Discovery lists** ([bench/results/r/DISCOVERIES.md](bench/results/r/DISCOVERIES.md)): ",
    sprintf("over %d data sets in each of %d scenarios (sparse, dense, per-pair standard errors), ",
      sets_discoveries, length(unique(discoveries$scenario))),
    sprintf("the mean false discovery proportion is %s%s.", paste(fdp_ranges, collapse = " and "), exceptions)),
  bullet("**Speed** ([bench/results/r/SPEED.md](bench/results/r/SPEED.md)): ",
    sprintf("a fit to 10^7 pairs takes as long as %.1f passes over the data ", fit_units),
    sprintf("(%.1f s on one core here, %s cores), its standard errors no pass; ", fit_seconds,
      paste(sprintf("%.1f s on %d", num(many$seconds), num(many$cores)), collapse = " and ")),
    sprintf("10^8 pairs take %.0f s on %d cores. ", num(huge), huge_cores),
    sprintf("The command line handles %s rows in %.1f s, of which the fit takes %.0f %%; ",
      power10(cli_rows), cli_seconds("whole run"), 100 * fit_share),
    "the posterior table for every pair, reading the carried columns and writing ",
    "the output take most of the rest ([bench/results/r/CLI.md](bench/results/r/CLI.md))."),
  "",
  "These figures are written from the results files by `bench/readme-figures.R`."
)

lines <- readLines(readme, encoding = "UTF-8")
begin <- grep("<!-- studies:begin -->", lines, fixed = TRUE)
end <- grep("<!-- studies:end -->", lines, fixed = TRUE)
if (length(begin) != 1 || length(end) != 1 || begin > end) {
  stop(readme, " needs one <!-- studies:begin --> and one <!-- studies:end --> line")
}
writeLines(c(lines[seq_len(begin)], figures, lines[end:length(lines)]), readme, useBytes = TRUE)
