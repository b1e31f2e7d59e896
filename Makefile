# Front door: `make check` runs every test, `make demo` fits the example
# data set with the command line. Both install the Debian packages they
# need when run as root.

BUILD ?= build
RLIB := $(abspath $(BUILD))/rlib
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
VERSION := $(shell sed -n 's/^Version: *//p' DESCRIPTION)
TARBALL := $(BUILD)/dorvane_$(VERSION).tar.gz
R_ENV := R_LIBS=$(RLIB) R_LIBS_USER=

# Every stage of `make check`; the mk/ fragments append their own.
CHECK_STAGES := cpp-check r-check
DEPS := cpp r

SHELL := /bin/bash

-include mk/*.mk

.PHONY: check deps cpp-build cpp-check tarball r-install r-check demo clean
.DEFAULT_GOAL := check

# Each stage records "PASSED FAILED" in $(RESULTS)/<stage>; the last line
# adds them up.
RESULTS := $(BUILD)/results

check: deps
	@rm -rf $(RESULTS) && mkdir -p $(RESULTS)
	@for stage in $(CHECK_STAGES); do \
	  echo "== $$stage"; \
	  $(MAKE) --no-print-directory $$stage || { echo "check: stage $$stage failed"; exit 1; }; \
	  test -s $(RESULTS)/$$stage || { echo "check: stage $$stage recorded no results"; exit 1; }; \
	done
	@sh tools/tally.sh $(RESULTS) $(CHECK_STAGES)

deps:
	@sh tools/deps.sh $(DEPS)

cpp-build:
	cmake -S . -B $(BUILD)/cpp -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD)/cpp -j $(JOBS)

cpp-check: cpp-build
	@mkdir -p $(RESULTS)
	cd $(BUILD)/cpp && set -o pipefail && ctest --output-on-failure -j $(JOBS) | tee ctest.log
	@sh tools/ctest-counts.sh $(BUILD)/cpp/ctest.log > $(RESULTS)/$@

# The R package is built into a source tarball and installed from it, so
# the tests see exactly what a user installs.
tarball:
	mkdir -p $(BUILD)
	cd $(BUILD) && R CMD build --no-build-vignettes --no-manual $(CURDIR) >/dev/null
	@echo "built $(TARBALL)"

r-install: tarball
	mkdir -p $(RLIB)
	R CMD INSTALL --no-multiarch -l $(RLIB) $(TARBALL)

r-check: r-install
	@mkdir -p $(RESULTS)
	$(R_ENV) Rscript tools/run-r-tests.R tests/testthat $(abspath $(RESULTS))/$@

# The command line on the shipped example data (true Sigma = 1, 0.3, 1.5).
DEMO_DIR := $(abspath $(BUILD))/demo
demo: deps r-install
	@mkdir -p $(DEMO_DIR)
	$(R_ENV) Rscript $(RLIB)/dorvane/scripts/dorvane-fit \
	  $(RLIB)/dorvane/extdata/pairs.csv 1 0.3 1.5 $(DEMO_DIR)/pairs
	@echo "demo: posterior table in $(DEMO_DIR)/pairs-posterior.csv, plot in $(DEMO_DIR)/pairs-plot.png"

clean:
	rm -rf $(BUILD)
