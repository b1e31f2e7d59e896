# R CMD check on the built tarball, without the PDF manual. The stage
# records the checks that ended OK as passed and the check's ERRORs and
# WARNINGs (from its closing Status line) as failed; NOTEs are listed in the
# log but count as neither. The check runs in a UTF-8 locale: the package's
# files are UTF-8, and in a C locale R tries to switch to en_US.UTF-8, which
# a minimal machine does not have, and warns.
CHECK_STAGES += r-cmd-check
DEPS += rcheck

RCHECK_DIR := $(BUILD)/rcheck

.PHONY: r-cmd-check
r-cmd-check: tarball
	@mkdir -p $(RESULTS) $(RCHECK_DIR)
	@rm -rf $(RCHECK_DIR)/dorvane.Rcheck
	cd $(RCHECK_DIR) && LANG=C.UTF-8 LC_ALL=C.UTF-8 _R_CHECK_FORCE_SUGGESTS_=false R_LIBS_USER= \
	  R CMD check --no-manual -o . $(abspath $(TARBALL)) > check.out 2>&1; \
	  echo $$? > check.status
	@grep -E '^\* checking .*(NOTE|WARNING|ERROR)$$|^Status:' $(RCHECK_DIR)/dorvane.Rcheck/00check.log || true
	@sh tools/rcheck-counts.sh $(RCHECK_DIR)/dorvane.Rcheck/00check.log $(RCHECK_DIR)/check.status > $(RESULTS)/$@
	@read -r passed failed < $(RESULTS)/$@; echo "r-cmd-check: $$passed checks OK, $$failed errors/warnings"; \
	  test "$$failed" -eq 0 || { tail -n 40 $(RCHECK_DIR)/check.out; exit 1; }
