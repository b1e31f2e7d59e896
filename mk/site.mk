# The documentation site (pkgdown, from the help pages, the vignette, the
# README, NEWS and the study results) and its check: every page opened in
# headless Chromium, failing on a page that does not render, a broken
# image, or a link within the site or an anchor that leads nowhere. Links
# to other sites are counted, not followed (no network); the pages load
# nothing remote.
DEPS += site

SITE_DIR := $(BUILD)/site

.PHONY: site site-check
site: r-install ## the documentation site, in build/site (open build/site/index.html)
	@sh tools/deps.sh site
	@$(R_ENV) sh tools/site.sh $(BUILD)/site-src $(SITE_DIR) > $(BUILD)/site.log 2>&1 || \
	  { tail -n 30 $(BUILD)/site.log; echo "site: pkgdown failed, its output is in $(BUILD)/site.log"; exit 1; }
	@tail -n 1 $(BUILD)/site.log

# The check runs on the site, then on a copy with one fault of each kind
# planted (tools/site-check-faults.sh), which it must catch; the stage
# records both.
site-check: site ## every page of the site renders in Chromium, with its images, links and anchors
	@mkdir -p $(RESULTS)
	@Rscript tools/site-check.R $(SITE_DIR) $(BUILD)/site-check $(BUILD)/site-check.pages; pages=$$?; \
	  sh tools/site-check-faults.sh $(SITE_DIR) $(BUILD)/site-faults $(BUILD)/site-check.faults; faults=$$?; \
	  read -r p1 f1 < $(BUILD)/site-check.pages; read -r p2 f2 < $(BUILD)/site-check.faults; \
	  echo "$$((p1 + p2)) $$((f1 + f2))" > $(RESULTS)/$@; \
	  test $$pages -eq 0 && test $$faults -eq 0
