# R CMD check --as-cran on the built tarball, which also runs the R tests
# (tests/testthat.R) against the package it installs: in `make check` they
# run here and nowhere else. The stage records the tests' passed
# expectations, and as failed the failed ones plus every ERROR, WARNING and
# NOTE of the check except the few that tools/rcheck-counts.R lists (no
# routine registration, by the module's contract; what needs the network).
#
# As CRAN's machines do: at most two cores (_R_CHECK_LIMIT_CORES_), and a
# missing Suggests package is an error, so tools/deps/rcheck.txt must list
# them all. No PDF manual: that needs a LaTeX installation. The check runs
# in a UTF-8 locale: the package's files are UTF-8, and in a C locale R
# tries to switch to en_US.UTF-8, which a minimal machine does not have.
DEPS += rcheck

RCHECK_DIR := $(BUILD)/rcheck
RCHECK_ENV := LANG=C.UTF-8 LC_ALL=C.UTF-8 R_LIBS_USER= _R_CHECK_LIMIT_CORES_=TRUE \
  _R_CHECK_CRAN_INCOMING_REMOTE_=false

.PHONY: r-cran-check r-nosuggests-check r-layers-check

# The static call graph of R/ against DEVELOPING.md's table of layers: no
# cycle among files, no call into a higher layer, the two prior families
# apart. Counts the files checked and the faults.
r-layers-check: ## the call graph of R/ against DEVELOPING.md's layers (no cycle, no call up, families apart)
	@mkdir -p $(RESULTS)
	@Rscript tools/call-graph.R --counts $(RESULTS)/$@ || true
	@read -r passed failed < $(RESULTS)/$@; \
	  echo "r-layers-check: $$passed files, $$failed faults"; test "$$failed" -eq 0
r-cran-check: tarball ## R CMD check --as-cran on the tarball, with the R tests
	@mkdir -p $(RESULTS) $(RCHECK_DIR)
	@rm -rf $(RCHECK_DIR)/dorvane.Rcheck
	cd $(RCHECK_DIR) && $(RCHECK_ENV) R CMD check --as-cran --no-manual -o . \
	  $(abspath $(TARBALL)) > check.out 2>&1; echo $$? > check.status
	@grep -E '^\* checking .*(NOTE|WARNING|ERROR)$$|^Status:' $(RCHECK_DIR)/dorvane.Rcheck/00check.log || true
	@Rscript tools/rcheck-counts.R $(RCHECK_DIR)/dorvane.Rcheck $(RCHECK_DIR)/check.status > $(RESULTS)/$@
	@read -r passed failed < $(RESULTS)/$@; \
	  echo "r-cran-check: $$passed expectations passed, $$failed failures and problems"; \
	  test "$$failed" -eq 0 || { tail -n 40 $(RCHECK_DIR)/check.out; exit 1; }

# Not a stage (it runs the R tests a second time): the R tests as if the
# Suggests packages were not installed; each test that needs one must skip.
r-nosuggests-check: r-install ## the R tests with every Suggests package but testthat hidden
	$(R_ENV) sh tools/run-r-tests-without-suggests.sh $(BUILD)/nosuggests
