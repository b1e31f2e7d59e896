# The documentation's own checks: man/ and NAMESPACE must be what roxygen2
# makes of the comments in R/ (regenerated in a scratch copy, compared file
# by file), the README's example and the vignette's shell lines must run
# as written against the installed package, and the README's figures must
# be those of the results files under bench/results/.
DEPS += docs

.PHONY: roxygen-check readme-check vignette-shell-check readme-figures readme-figures-check
roxygen-check: ## man/ and NAMESPACE equal roxygen2's output from R/
	@mkdir -p $(RESULTS)
	@sh tools/roxygen-check.sh $(BUILD)/roxygen $(RESULTS)/$@

readme-check: r-install ## the README's R example runs as written
	@mkdir -p $(RESULTS)
	@$(R_ENV) sh tools/readme-example.sh README.md $(BUILD)/readme $(abspath $(RESULTS))/$@

vignette-shell-check: r-install ## the vignette's command-line lines run as written
	@mkdir -p $(RESULTS)
	@$(R_ENV) sh tools/doc-shell-example.sh vignettes/dorvane.Rmd $(BUILD)/vignette-shell $(abspath $(RESULTS))/$@

readme-figures: ## rewrite the README's figures from the results files under bench/results/
	Rscript bench/readme-figures.R README.md

readme-figures-check: ## the README's figures are those of the results files under bench/results/
	@mkdir -p $(RESULTS) $(BUILD)/readme-figures
	@cp README.md $(BUILD)/readme-figures/README.md
	@Rscript bench/readme-figures.R $(BUILD)/readme-figures/README.md
	@if diff -u README.md $(BUILD)/readme-figures/README.md; then \
	  echo "readme-figures-check: the README quotes the results files"; echo "1 0" > $(RESULTS)/$@; \
	else \
	  echo "readme-figures-check: the README's figures differ from the results files; run make readme-figures"; \
	  echo "0 1" > $(RESULTS)/$@; exit 1; \
	fi
