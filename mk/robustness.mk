# Robustness stages: the fuzz targets, the C++ tests under AddressSanitizer
# with UndefinedBehaviorSanitizer, under ThreadSanitizer and under valgrind,
# the R tests that call into the module under valgrind, malformed and
# random calls to every exported R function in child R processes, and the
# command line under faults of its files (killed, its input changed, a full disk).
#   make fuzz FUZZ_SECONDS=600    fuzz each routine for that long
DEPS += robust

# passes: the mixture passes' kernels (src/passes/), whose seeds in
# fuzz/corpus/passes are written by hand, not by make_corpus.
FUZZ_ROUTINES := negloglik calcodds postmean passes
FUZZ_SECONDS ?= 60
FUZZ_CHECK_SECONDS ?= 20
FUZZ_BUILD := $(BUILD)/fuzz
MUTANT_SECONDS ?= 30

# The sanitized tests are built by GCC, as in cpp-check, so the sanitizer is
# the only difference; libFuzzer needs clang.
SANITIZED_CMAKE := CC=gcc CXX=g++ cmake -S . -DCMAKE_BUILD_TYPE=RelWithDebInfo
# A report ends the test (-fno-sanitize-recover=all, halt_on_error) and so
# fails it.
ASAN_ENV := ASAN_OPTIONS=detect_leaks=1:detect_stack_use_after_return=1 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
TSAN_ENV := TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
VALGRIND_EMULATOR := valgrind;--error-exitcode=99;--leak-check=full;--errors-for-leak-kinds=definite;--track-origins=yes;--quiet

# The R test files run under valgrind: those about the calls into the
# module (the fit and posterior tests spend their time in R code).
R_VALGRIND_FILTER ?= module|negloglik|calcodds|postmean|wrappers|bad-input|forged-fit|gradient|mixture-passes
HOSTILE_CALLS ?= 3000
# Random calls: every argument of every exported function and method drawn
# at random (tests/hostile/random-calls.R), about a minute for 2000.
RANDOM_CALLS ?= 2000
HOSTILE_BATCH ?= 500
HOSTILE_SEED ?= 1

.PHONY: fuzz-build fuzz fuzz-check fuzz-mutants fuzz-mutants-check fuzz-corpus \
  asan-build asan-check \
  tsan-build tsan-check valgrind-build valgrind-check r-valgrind-check \
  r-hostile-check r-cli-safety-check

fuzz-build:
	@sh tools/deps.sh robust
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -DDORVANE_FUZZ=ON \
	  -DBUILD_TESTING=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(FUZZ_BUILD) -j $(JOBS)

fuzz: fuzz-build
	sh tools/run-fuzz.sh $(FUZZ_BUILD) $(FUZZ_SECONDS) "" $(FUZZ_ROUTINES)

fuzz-check: fuzz-build ## each routine's libFuzzer target, from the committed corpus
	@mkdir -p $(RESULTS)
	sh tools/run-fuzz.sh $(FUZZ_BUILD) $(FUZZ_CHECK_SECONDS) $(RESULTS)/$@ \
	  $(FUZZ_ROUTINES)

# Builds the fuzz targets against deliberately broken copies of the module
# (fuzz/mutants/*.patch) and expects each to be planted and caught.
fuzz-mutants: fuzz-build
	bash fuzz/mutants.sh $(FUZZ_BUILD)/mutants $(MUTANT_SECONDS) $(JOBS)

fuzz-mutants-check: fuzz-build ## the fuzz targets catch each planted fault (fuzz/mutants/)
	@mkdir -p $(RESULTS)
	bash fuzz/mutants.sh $(FUZZ_BUILD)/mutants $(MUTANT_SECONDS) $(JOBS) \
	  $(abspath $(RESULTS))/$@

# Rewrites the committed seed corpus from fuzz/make_corpus.cpp.
fuzz-corpus: fuzz-build
	rm -rf $(addprefix fuzz/corpus/,$(filter-out passes,$(FUZZ_ROUTINES)))
	mkdir -p $(addprefix fuzz/corpus/,$(FUZZ_ROUTINES))
	$(FUZZ_BUILD)/fuzz/make_corpus fuzz/corpus tests/cases

asan-build:
	$(SANITIZED_CMAKE) -B $(BUILD)/asan -DDORVANE_SANITIZE=address,undefined
	cmake --build $(BUILD)/asan -j $(JOBS)

asan-check: asan-build ## the C++ tests under AddressSanitizer and UBSan
	@mkdir -p $(RESULTS)
	cd $(BUILD)/asan && set -o pipefail && \
	  $(ASAN_ENV) ctest --output-on-failure -j $(JOBS) | tee ctest.log
	@sh tools/ctest-counts.sh $(BUILD)/asan/ctest.log > $(RESULTS)/$@

tsan-build:
	$(SANITIZED_CMAKE) -B $(BUILD)/tsan -DDORVANE_SANITIZE=thread
	cmake --build $(BUILD)/tsan -j $(JOBS)

tsan-check: tsan-build ## the C++ tests under ThreadSanitizer
	@mkdir -p $(RESULTS)
	cd $(BUILD)/tsan && set -o pipefail && \
	  $(TSAN_ENV) ctest --output-on-failure -j $(JOBS) | tee ctest.log
	@sh tools/ctest-counts.sh $(BUILD)/tsan/ctest.log > $(RESULTS)/$@

# Every C++ test runs under memcheck. The counting-allocator test is left
# out: valgrind replaces the allocator it counts. Valgrind does not decode
# AVX-512, so the native variants are built without it here.
valgrind-build:
	CC=gcc CXX=g++ cmake -S . -B $(BUILD)/valgrind -DCMAKE_BUILD_TYPE=Release \
	  "-DCMAKE_CROSSCOMPILING_EMULATOR=$(VALGRIND_EMULATOR)" \
	  "-DDORVANE_NATIVE_ARCH=-march=native;-mno-avx512f"
	cmake --build $(BUILD)/valgrind -j $(JOBS)

valgrind-check: valgrind-build ## the C++ tests under valgrind memcheck
	@mkdir -p $(RESULTS)
	cd $(BUILD)/valgrind && set -o pipefail && \
	  ctest --output-on-failure -j $(JOBS) -E '^NoAllocation\.' | tee ctest.log
	@sh tools/ctest-counts.sh $(BUILD)/valgrind/ctest.log > $(RESULTS)/$@

r-valgrind-check: r-install ## the R tests of the module calls under valgrind
	@mkdir -p $(RESULTS)
	$(R_ENV) sh tools/run-r-valgrind.sh tests/testthat '$(R_VALGRIND_FILTER)' \
	  $(abspath $(RESULTS))/$@

r-hostile-check: r-install ## malformed and random calls to every exported R function
	@mkdir -p $(RESULTS)
	$(R_ENV) Rscript tests/hostile/run-hostile.R $(HOSTILE_CALLS) \
	  $(HOSTILE_BATCH) $(HOSTILE_SEED) $(abspath $(RESULTS))/$@ $(RANDOM_CALLS)

# About a minute; the full-disk cases need root (tmpfs mounts) and are
# skipped, saying so, otherwise.
r-cli-safety-check: r-install ## the command line killed, its input changed, its disk full
	@mkdir -p $(RESULTS)
	$(R_ENV) nice Rscript tests/hostile/cli-safety.R $(abspath $(RESULTS))/$@
