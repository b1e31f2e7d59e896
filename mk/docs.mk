# The generated documentation: man/ and NAMESPACE must be what roxygen2
# makes of the comments in R/ (regenerated in a scratch copy, compared
# file by file).
CHECK_STAGES += roxygen-check
DEPS += docs

.PHONY: roxygen-check
roxygen-check: ## man/ and NAMESPACE equal roxygen2's output from R/
	@mkdir -p $(RESULTS)
	@sh tools/roxygen-check.sh $(BUILD)/roxygen $(RESULTS)/$@
