# cpp_tables(): the Google Benchmark medians and the callgrind counts as the
# markdown tables of bench/results/core/RESULTS.md: ns per observation of each routine
# beside its floor loop, and the ratio of the two medians. Sourced by
# bench/report.R.
cpp_tables <- function(times_file, icount_file, only_n = NULL) {
lines <- readLines(times_file)
header <- grep("^name,", lines)[1]
times <- read.csv(text = lines[header:length(lines)], stringsAsFactors = FALSE)
medians <- times[grepl("_median$", times$name), ]
parts <- regmatches(medians$name, regexec("^([a-z_]+):([a-z_]+)/([0-9]+)/", medians$name))
medians <- data.frame(
  routine = vapply(parts, `[`, "", 2),
  floor = vapply(parts, `[`, "", 3),
  n = as.numeric(vapply(parts, `[`, "", 4)),
  reps = medians$iterations,
  routine_ns = medians$routine_ns,
  floor_ns = medians$floor_ns,
  median_ratio = medians$ratio
)

# Each routine against the floor its goal is stated for, at n = 10^6.
pairs <- data.frame(
  routine = c("negloglik", "negloglik", "calcodds", "postmean"),
  floor = c("floor_lik_dependent", "floor_lik_calls", "floor_exp", "floor_memory"),
  floor_label = c(
    "log(c0 exp(a) + c1 exp(b))", "2 exp + 1 log, independent",
    "1 exp", "read 3 vectors, write 2"
  ),
  goal = c(1.15, NA, 1.3, 1.15)
)

fmt_n <- function(n) ifelse(n >= 1e3, sprintf("10^%d", round(log10(n))), format(n))

rows <- character()
for (i in seq_len(nrow(pairs))) {
  sizes <- sort(unique(medians$n))
  if (!is.null(only_n) && any(sizes %in% only_n)) sizes <- sizes[sizes %in% only_n]
  for (n in sizes) {
    m <- medians[medians$routine == pairs$routine[i] & medians$floor == pairs$floor[i] &
      medians$n == n, ]
    if (nrow(m) != 1) next
    ratio <- m$routine_ns / m$floor_ns
    goal <- if (!is.na(pairs$goal[i]) && n == 1e6) {
      sprintf("%.2f (%s)", pairs$goal[i], if (ratio <= pairs$goal[i]) "met" else "missed")
    } else {
      ""
    }
    rows <- c(rows, sprintf(
      "| `%s` | %s | %s | %d | %.2f | %.2f | **%.2f** | %.2f | %s |",
      pairs$routine[i], pairs$floor_label[i], fmt_n(n), m$reps,
      m$routine_ns, m$floor_ns, ratio, m$median_ratio, goal
    ))
  }
}

icount <- read.csv(icount_file, stringsAsFactors = FALSE)
ins <- setNames(icount$instructions_per_obs, icount$kernel)
icount_rows <- sprintf(
  "| `%s` | %s | %.1f | %.1f | %.2f |",
  pairs$routine, pairs$floor_label, ins[pairs$routine], ins[pairs$floor],
  ins[pairs$routine] / ins[pairs$floor]
)

c(
  "### The module's loops against their floors (C++, Google Benchmark)",
  "",
  "Each repetition calls the routine (through `dlopen` of the module, built",
  "with `-O2` as R builds packages) and its floor loop (the same math calls",
  "on the same data, nothing else, built the same way) alternately, so both",
  "see the same load; repetitions of all pairs are",
  "interleaved at random. Times are medians over the repetitions of wall time",
  "per observation; the ratio is routine median / floor median, and beside it",
  "the median of the per-repetition ratios.",
  "",
  "| routine | floor loop | n | reps | routine ns/obs | floor ns/obs | ratio | median of ratios | goal at 10^6 |",
  "|---|---|---|---|---|---|---|---|---|",
  rows,
  "",
  "### Instructions per observation (callgrind)",
  "",
  "Counted inside the routine and what it calls (exp, log), differenced",
  "between two n so the per-call setup drops out. Unlike time, this does not",
  "move with the machine's load.",
  "",
  "| routine | floor loop | routine | floor | ratio |",
  "|---|---|---|---|---|",
  icount_rows
)
}
