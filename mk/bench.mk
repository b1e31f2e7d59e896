# `make bench`: the benchmarks (not part of `make check`; nothing here is a
# test). Times the module's loops beside their floor loops, counts their
# instructions with callgrind, times the R-level calls and the fit, and
# rewrites bench/RESULTS.md and the Benchmarks section of DEVELOPING.md.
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

.PHONY: bench bench-deps bench-build bench-cpp bench-icount bench-r bench-speed bench-studies bench-conditions

bench: bench-deps ## the benchmarks; rewrites bench/RESULTS.md and DEVELOPING.md's tables
	@rm -rf $(BENCH_OUT) && mkdir -p $(BENCH_OUT)
	$(MAKE) --no-print-directory bench-cpp bench-icount bench-r
	Rscript bench/report.R $(BENCH_OUT) bench/RESULTS.md DEVELOPING.md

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
# sizes, n = 1e8): rewrites bench/r/SPEED.md. About five minutes.
BENCH_SPEED_N ?= 1e7
BENCH_SPEED_LARGE_N ?= 1e8
BENCH_SPEED_CORES ?= 8,14
bench-speed: r-install ## the fit, summary and predict in units of a bare pass; predict() on one core (bench/r/SPEED.md)
	$(R_ENV) Rscript bench/r/speed.R $(BENCH_SPEED_N) $(BENCH_SPEED_LARGE_N) $(BENCH_SPEED_CORES)
	$(R_ENV) Rscript bench/r/predict-speed.R $(BENCH_SPEED_N)
	Rscript bench/readme-figures.R README.md

# The two conditions' questions: the lists of effects in one coordinate
# only and of effects that differ, the credible intervals' coverage and
# the sharing summary (bench/conditions/RESULTS.md); about 3 minutes for
# 20 data sets per scenario on 3 cores.
BENCH_CONDITIONS_SETS ?= 20
bench-conditions: r-install ## the only1/only2/differ lists, interval coverage and sharing (bench/conditions/RESULTS.md)
	$(R_ENV) nice Rscript bench/conditions/study.R $(BENCH_CONDITIONS_SETS) 3

# The simulation studies behind the figures the README quotes: no signal in
# noise, recovery, interval coverage, the signal test's calibration, the
# discovery lists' calibration and the command line's timing. Each script
# rewrites its own results file; together they take about half an hour.
# Both targets then rewrite the README's figures from the results files.
bench-studies: r-install ## the statistical studies (bench/inference/RESULTS.md, bench/DISCOVERIES.md, bench/CLI.md)
	$(R_ENV) Rscript bench/inference/noise.R
	$(R_ENV) Rscript bench/inference/coverage.R
	$(R_ENV) Rscript bench/inference/bootstrap.R
	$(R_ENV) Rscript bench/inference/warnings.R 100
	$(R_ENV) Rscript bench/r/discoveries.R
	$(R_ENV) Rscript bench/r/cli.R
	Rscript bench/readme-figures.R README.md
