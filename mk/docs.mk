# The documentation's own checks: man/ and NAMESPACE must be what roxygen2
# makes of the comments in R/ (regenerated in a scratch copy, compared file
# by file), and the README's example and the vignette's shell lines must
# run as written against the installed package.
CHECK_STAGES += roxygen-check readme-check vignette-shell-check
DEPS += docs

.PHONY: roxygen-check readme-check vignette-shell-check
roxygen-check: ## man/ and NAMESPACE equal roxygen2's output from R/
	@mkdir -p $(RESULTS)
	@sh tools/roxygen-check.sh $(BUILD)/roxygen $(RESULTS)/$@

readme-check: r-install ## the README's R example runs as written
	@mkdir -p $(RESULTS)
	@$(R_ENV) sh tools/readme-example.sh README.md $(BUILD)/readme $(abspath $(RESULTS))/$@

vignette-shell-check: r-install ## the vignette's command-line lines run as written
	@mkdir -p $(RESULTS)
	@$(R_ENV) sh tools/doc-shell-example.sh vignettes/dorvane.Rmd $(BUILD)/vignette-shell $(abspath $(RESULTS))/$@
