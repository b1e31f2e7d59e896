# `make bench`: the benchmarks (not part of `make check`; nothing here is a
# test). Times the module's loops beside their floor loops, counts their
# instructions with callgrind, times the R-level calls and the fit, and
# rewrites bench/results/core/RESULTS.md and the Benchmarks section of DEVELOPING.md.
#
# Sizes and repetitions can be set on the command line, e.g.
#   make bench BENCH_SIZES=1000,100000 BENCH_REPS=7 BENCH_R_SIZES=1e4
BENCH_SIZES ?= 1000,10000,100000,1000000,10000000
BENCH_REPS ?= 25
BENCH_LARGE_REPS ?= 5
BENCH_MIN_TIME ?= 0.1
BENCH_R_SIZES ?= 1e4,1e6
BENCH_FIT_N ?= 1e5
BENCH_LARGE_FIT_N ?= 1e7
BENCH_CORES ?= 8
# The C++ timings run pinned to one core (the last) so they never migrate.
BENCH_PIN ?= $(shell command -v taskset >/dev/null 2>&1 && echo taskset -c $$(( $$(nproc) - 1 )))
BENCH_OUT := $(BUILD)/bench-results

.PHONY: bench bench-deps bench-build bench-cpp bench-icount bench-r bench-speed \
  bench-studies bench-conditions bench-conditions-shapes bench-workers bench-passes-cpp \
  bench-mixture-study bench-mixture-speed bench-mixture-outliers \
  bench-mixture-collector bench-versus bench-same-results same-results bench-old-lib bench-cores \
  bench-sharing-cost bench-sharing-lists

bench: bench-deps ## the benchmarks; rewrites bench/results/core/RESULTS.md and DEVELOPING.md's tables
	@rm -rf $(BENCH_OUT) && mkdir -p $(BENCH_OUT)
	$(MAKE) --no-print-directory bench-cpp bench-icount bench-r
	Rscript bench/report.R $(BENCH_OUT) bench/results/core/RESULTS.md DEVELOPING.md

bench-deps:
	@sh tools/deps.sh cpp r bench

bench-build:
	cmake -S . -B $(BUILD)/bench -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DDORVANE_BENCHMARKS=ON
	cmake --build $(BUILD)/bench -j $(JOBS) --target dorvane_bench dorvane_icount

bench-cpp: bench-build
	@mkdir -p $(BENCH_OUT)
	DORVANE_BENCH_SIZES=$(BENCH_SIZES) DORVANE_BENCH_REPS=$(BENCH_REPS) \
	  DORVANE_BENCH_LARGE_REPS=$(BENCH_LARGE_REPS) \
	  $(BENCH_PIN) $(BUILD)/bench/bench/dorvane_bench \
	  --benchmark_enable_random_interleaving=true \
	  --benchmark_min_time=$(BENCH_MIN_TIME) \
	  --benchmark_report_aggregates_only=true \
	  --benchmark_out=$(BENCH_OUT)/cpp-times.csv --benchmark_out_format=csv

bench-icount: bench-build
	@mkdir -p $(BENCH_OUT)
	sh bench/icount.sh $(BUILD)/bench/bench/dorvane_icount $(BENCH_OUT)/icount.csv

bench-r: r-install
	@mkdir -p $(BENCH_OUT)
	$(R_ENV) Rscript bench/r/routines.R $(BENCH_OUT) $(BENCH_R_SIZES)
	$(R_ENV) Rscript bench/r/fit.R $(BENCH_OUT) $(BENCH_FIT_N) $(BENCH_LARGE_FIT_N) $(BENCH_CORES)

# Speed where users meet it (fit, summary, predict, cores, clusters, chunk
# sizes, n = 1e8): rewrites bench/results/r/SPEED.md. About five minutes.
BENCH_SPEED_N ?= 1e7
BENCH_SPEED_LARGE_N ?= 1e8
BENCH_SPEED_CORES ?= 8,14
bench-speed: r-install ## the fit, summary and predict in units of a bare pass; predict() on one core (bench/results/r/SPEED.md)
	$(R_ENV) Rscript bench/r/speed.R $(BENCH_SPEED_N) $(BENCH_SPEED_LARGE_N) $(BENCH_SPEED_CORES)
	$(R_ENV) Rscript bench/r/predict-speed.R $(BENCH_SPEED_N)
	Rscript bench/readme-figures.R README.md

# The two conditions' questions: the lists of effects in one coordinate
# only and of effects that differ, the credible intervals' coverage and
# the sharing summary (bench/results/conditions/RESULTS.md), under each
# null named in BENCH_CONDITIONS_NULLS; about 5 minutes for 20 data sets per
# scenario and both nulls on 3 cores.
BENCH_CONDITIONS_SETS ?= 20
BENCH_CONDITIONS_NULLS ?= theoretical,checked
bench-conditions: r-install ## the only1/only2/differ lists, interval coverage and sharing (bench/results/conditions/RESULTS.md)
	$(R_ENV) nice Rscript bench/conditions/study.R $(BENCH_CONDITIONS_SETS) 3 $(BENCH_CONDITIONS_NULLS)

# The sharing summary: the cost of its interval with the prior's
# estimation error against BENCH_OLD_LIB's (given the prior), at 2 x 10^4
# and 10^6 pairs, and its list held fixed against one drawn again per
# replicate of the prior (both quoted in bench/results/conditions/RESULTS.md).
bench-sharing-cost: bench-old-lib r-install ## dorvane_sharing() with and without the prior's error, BENCH_OLD_LIB beside build/rlib (bench/results/conditions/sharing-cost.csv)
	$(R_ENV) nice Rscript bench/conditions/sharing-cost.R $(BENCH_OLD_LIB) 3
bench-sharing-lists: r-install ## the sharing summary's list fixed or drawn again per replicate of the prior (prints)
	$(R_ENV) nice Rscript bench/conditions/sharing-lists.R $(BENCH_CONDITIONS_SETS) 3

# What was tried against the heavy scenario's only2 miss: shared shapes
# with unequal sds beside the default grid (bench/results/conditions/SHAPES.md).
bench-conditions-shapes: r-install ## unequal-sd shared shapes tried on the conditions study (bench/results/conditions/SHAPES.md)
	$(R_ENV) nice Rscript bench/conditions/shapes.R $(BENCH_CONDITIONS_SETS) 3

# The simulation studies behind the figures the README quotes: no signal in
# noise, recovery, interval coverage, the signal test's calibration, the
# discovery lists' calibration, the prior test's calibration and the
# command line's timing. Each script
# rewrites its own results file; together they take about half an hour.
# Both targets then rewrite the README's figures from the results files.
bench-studies: r-install ## the statistical studies (bench/results/inference/RESULTS.md, bench/results/r/DISCOVERIES.md, bench/results/r/CLI.md)
	$(R_ENV) Rscript bench/inference/noise.R
	$(R_ENV) Rscript bench/inference/coverage.R
	$(R_ENV) Rscript bench/inference/bootstrap.R
	$(R_ENV) Rscript bench/inference/prior-test.R
	$(R_ENV) Rscript bench/inference/warnings.R 100
	$(R_ENV) Rscript bench/r/discoveries.R
	$(R_ENV) Rscript bench/r/cli.R
	Rscript bench/readme-figures.R README.md

# Scaling with workers at n = 1e7 (a second fit on data kept on a cluster,
# cores =, predict(), discoveries, confint(), the mixture prior), then
# predict() on a cluster that keeps the data with its workers' steps timed
# inside them: rewrites the scaling section of bench/results/r/SPEED.md
# and prints the second. About five minutes.
BENCH_WORKERS_N ?= 1e7
BENCH_WORKERS_CORES ?= 8
bench-workers: r-install ## scaling with workers and predict() on a cluster (bench/results/r/SPEED.md)
	$(R_ENV) Rscript bench/r/scaling.R $(BENCH_WORKERS_N) $(BENCH_WORKERS_CORES) 3
	$(R_ENV) Rscript bench/r/predict-workers.R $(BENCH_WORKERS_N) $(BENCH_WORKERS_CORES) 5

# The mixture passes' compiled kernel against a plain C loop, both with R's
# flags (Google Benchmark; its table is copied into
# bench/results/passes/RESULTS.md by hand).
bench-passes-cpp: bench-build
	cmake --build $(BUILD)/bench -j $(JOBS) --target dorvane_passes_bench
	$(BENCH_PIN) $(BUILD)/bench/bench/dorvane_passes_bench \
	  --benchmark_enable_random_interleaving=true --benchmark_repetitions=7 \
	  --benchmark_report_aggregates_only=true

# The mixture prior's calibration study (bench/mixture/README.md): SETS data
# sets of 20,000 pairs per scenario on 3 processes, resumed from
# build/bench/mixture/raw/ where a run stopped, then its table and the
# README's figures. About 16 minutes for 40 sets.
BENCH_MIXTURE_SETS ?= 40
bench-mixture-study: r-install ## the mixture prior's calibration study (bench/results/mixture/RESULTS.md)
	$(R_ENV) nice Rscript bench/mixture/study.R $(BENCH_MIXTURE_SETS) 3
	Rscript bench/mixture/summarise.R
	Rscript bench/readme-figures.R README.md

# The mixture fit + table against the normal prior's at BENCH_MIXTURE_N
# pairs, and on the study's data sets; then the README's figures.
BENCH_MIXTURE_N ?= 1e6
BENCH_MIXTURE_REPS ?= 5
bench-mixture-speed: bench-deps r-install ## the mixture fit's speed and memory (bench/results/mixture/SPEED.md, SPEED-scenarios.md)
	$(R_ENV) Rscript bench/mixture/speed.R $(BENCH_MIXTURE_N) $(BENCH_MIXTURE_REPS)
	$(R_ENV) Rscript bench/mixture/speed-scenarios.R 5 3
	Rscript bench/readme-figures.R README.md

# These two print their tables (quoted in bench/mixture/README.md).
BENCH_OUTLIER_SETS ?= 100
bench-mixture-outliers: r-install ## five gross outliers' pull on the mixture fit (prints)
	$(R_ENV) nice Rscript bench/mixture/outliers.R $(BENCH_OUTLIER_SETS)

bench-mixture-collector: r-install ## what R's garbage collector costs a mixture fit (prints)
	$(R_ENV) Rscript bench/mixture/collector.R 6 5

# Two installed versions side by side, for a change meant to be faster or
# to compute the same: BENCH_OLD_LIB names the older library (e.g. another
# worktree's build/rlib), build/rlib is the newer. They print their tables.
BENCH_OLD_LIB ?=
BENCH_VERSUS_N ?= 20000
bench-old-lib:
	@test -n "$(BENCH_OLD_LIB)" || { echo "set BENCH_OLD_LIB=the library of the version to compare with"; exit 1; }
bench-versus: bench-old-lib r-install ## the fit + table, and a fit on socket workers, BENCH_OLD_LIB against build/rlib (prints)
	$(R_ENV) Rscript bench/mixture/speed-versus.R $(BENCH_OLD_LIB) $(RLIB) 3 5 $(BENCH_VERSUS_N)
	$(R_ENV) Rscript bench/passes/speed.R $(BENCH_OLD_LIB) $(RLIB) $(BENCH_VERSUS_N)
	$(R_ENV) Rscript bench/passes/wire.R $(BENCH_OLD_LIB) $(RLIB)
	$(R_ENV) Rscript bench/passes/lists.R $(RLIB) $(BENCH_VERSUS_N)

bench-same-results: bench-old-lib r-install ## every fit field and posterior column of the mixture prior, BENCH_OLD_LIB against build/rlib (prints)
	$(R_ENV) Rscript bench/passes/same-results.R $(BENCH_OLD_LIB) $(RLIB)

# For changes that only move code: tools/same-results.R runs a fixed set of
# calls (both priors, the tests, kept data, the command line) in both
# versions and compares every result with identical().
same-results: bench-old-lib r-install ## a fixed set of calls, BENCH_OLD_LIB against build/rlib, compared with identical() (prints)
	$(R_ENV) Rscript tools/same-results.R $(BENCH_OLD_LIB) $(RLIB)

# The mixture prior on BENCH_CORES_CORES cores and on 2 socket workers at
# BENCH_CORES_N, its fit + table at BENCH_CORES_LARGE_N (halved until it
# leaves 8 GB of memory free), peak memory on one core, and the normal
# prior in units of a bare pass at BENCH_CORES_SMALL_N; one version. It
# prints its figures (quoted in bench/results/passes/RESULTS.md). About
# six minutes; run nothing else heavy beside it.
BENCH_CORES_N ?= 1e7
BENCH_CORES_LARGE_N ?= 1e8
BENCH_CORES_ROUNDS ?= 3
BENCH_CORES_CORES ?= 8
BENCH_CORES_SMALL_N ?= 2e6
bench-cores: r-install ## the mixture on cores, 2 socket workers, 10^8 pairs, peak memory; the normal prior in units (prints)
	$(R_ENV) nice Rscript bench/passes/cores.R $(RLIB) $(BENCH_CORES_N) $(BENCH_CORES_LARGE_N) \
	  $(BENCH_CORES_ROUNDS) $(BENCH_CORES_CORES) $(BENCH_CORES_SMALL_N)
