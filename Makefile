# Front door: `make demo` installs the package and fits the example data
# set with the command line, `make test` runs the C++ and R tests (the
# inner loop), `make check` runs every stage, `make help` lists them all.
# The targets install the Debian packages they need when run as root.
#
# A rule line ending in "## text" is listed by `make help` with that text.

BUILD ?= build
RLIB := $(abspath $(BUILD))/rlib
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
VERSION := $(shell sed -n 's/^Version: *//p' DESCRIPTION)
TARBALL := $(BUILD)/dorvane_$(VERSION).tar.gz
R_ENV := R_LIBS=$(RLIB) R_LIBS_USER=

# Every stage of `make check`, in the order they run: the cheap and
# fundamental first (the C++ tests, the package as CRAN checks it, which
# runs the R tests, and its link), then the documents, the robustness
# stages, and the other hosts and platforms. Each stage's recipe stays in
# its mk/ fragment (cpp-check's here); `make help` lists the stages with
# their file. `make test` runs TEST_STAGES. DEPS names the package lists
# in tools/deps/ to install; the mk/ fragments add theirs.
CHECK_STAGES := \
  cpp-check \
  r-cran-check \
  portable-link-check \
  r-layers-check \
  roxygen-check \
  readme-check \
  vignette-shell-check \
  readme-figures-check \
  site-check \
  fuzz-check \
  fuzz-mutants-check \
  asan-check \
  tsan-check \
  valgrind-check \
  r-valgrind-check \
  r-hostile-check \
  r-cli-safety-check \
  hosts-check \
  windows-check
TEST_STAGES := cpp-check r-check
DEPS := cpp r

SHELL := /bin/bash

listed_stages := $(CHECK_STAGES)
-include mk/*.mk
# The list above is the only one, so that the order is read in one place.
ifneq ($(CHECK_STAGES),$(listed_stages))
$(error a makefile in mk/ adds to CHECK_STAGES; name the stage in the Makefile's list instead)
endif

.PHONY: check test help deps demo-deps cpp-build cpp-check tarball r-install r-check demo clean
.DEFAULT_GOAL := check

# Each stage records "PASSED FAILED" in $(RESULTS)/<stage>; the last line
# adds them up.
RESULTS := $(BUILD)/results

# $(call run_stages,STAGE...): runs the stages one after the other, stops at
# the first that fails or records nothing, and adds up their results.
define run_stages
	@rm -rf $(RESULTS) && mkdir -p $(RESULTS)
	@for stage in $(1); do \
	  echo "== $$stage"; \
	  $(MAKE) --no-print-directory $$stage || { echo "$@: stage $$stage failed"; exit 1; }; \
	  test -s $(RESULTS)/$$stage || { echo "$@: stage $$stage recorded no results"; exit 1; }; \
	done
	@TALLY_LABEL=$@ sh tools/tally.sh $(RESULTS) $(1)
endef

check: deps ## every stage below, then the total of passed and failed
	$(call run_stages,$(CHECK_STAGES))

test: ## C++ tests and R tests on the installed package, no sanitizers
	@sh tools/deps.sh cpp r
	$(call run_stages,$(TEST_STAGES))

help: ## this list
	@sh tools/make-help.sh "$(CHECK_STAGES)" $(MAKEFILE_LIST)

deps: ## install the Debian packages of every stage (as root)
	@sh tools/deps.sh $(DEPS)

cpp-build: ## the module and the C++ tests with CMake, in build/cpp
	cmake -S . -B $(BUILD)/cpp -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD)/cpp -j $(JOBS)

cpp-check: cpp-build ## the C++ tests (CTest)
	@mkdir -p $(RESULTS)
	cd $(BUILD)/cpp && set -o pipefail && ctest --output-on-failure -j $(JOBS) | tee ctest.log
	@sh tools/ctest-counts.sh $(BUILD)/cpp/ctest.log > $(RESULTS)/$@

# The R package is built into a source tarball and installed from it, so
# the tests see exactly what a user installs.
tarball: ## the R source tarball, with its vignettes built
	mkdir -p $(BUILD)
	cd $(BUILD) && R CMD build --no-manual $(CURDIR) > build.log 2>&1 || { tail -n 30 build.log; exit 1; }
	@echo "built $(TARBALL)"

r-install: tarball ## install the tarball into build/rlib
	mkdir -p $(RLIB)
	R CMD INSTALL --no-multiarch -l $(RLIB) $(TARBALL)

# TEST_FILTER=REGEX runs the test files whose name between "test-" and
# ".R" matches (testthat's filter): TEST_FILTER=^fit$ runs test-fit.R.
TEST_FILTER ?=
r-check: r-install ## the R tests on the package in build/rlib (one file: TEST_FILTER=fit)
	@mkdir -p $(RESULTS)
	$(R_ENV) Rscript tools/run-r-tests.R tests/testthat $(abspath $(RESULTS))/$@ "$(TEST_FILTER)"

# The command line on the shipped example data (true Sigma = 1, 0.3, 1.5).
DEMO_DIR := $(abspath $(BUILD))/demo
demo: demo-deps r-install ## install into build/rlib and fit the example data with the command line
	@mkdir -p $(DEMO_DIR)
	$(R_ENV) Rscript $(RLIB)/dorvane/scripts/dorvane-fit \
	  $(RLIB)/dorvane/extdata/pairs.csv 1 0.3 1.5 $(DEMO_DIR)/pairs
	@echo "demo: posterior table in $(DEMO_DIR)/pairs-posterior.csv, plot in $(DEMO_DIR)/pairs-plot.png"

# The demo needs only R and the packages the R tests use.
demo-deps:
	@sh tools/deps.sh r

clean: ## remove build/
	rm -rf $(BUILD)
