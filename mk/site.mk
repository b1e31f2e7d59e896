# The documentation site (pkgdown, from the help pages, the vignette, the
# README, NEWS and the study results) and its check: every page opened in
# headless Chromium, failing on a page that does not render, a broken
# image, or a link within the site or an anchor that leads nowhere. Links
# to other sites are counted, not followed (no network); the pages load
# nothing remote.
CHECK_STAGES += site-check
DEPS += site

SITE_DIR := $(BUILD)/site

.PHONY: site site-check
site: r-install ## the documentation site, in build/site (open build/site/index.html)
	@sh tools/deps.sh site
	@$(R_ENV) sh tools/site.sh $(BUILD)/site-src $(SITE_DIR) > $(BUILD)/site.log 2>&1 || \
	  { tail -n 30 $(BUILD)/site.log; echo "site: pkgdown failed, its output is in $(BUILD)/site.log"; exit 1; }
	@tail -n 1 $(BUILD)/site.log

site-check: site ## every page of the site renders in Chromium, with its images, links and anchors
	@mkdir -p $(RESULTS)
	@Rscript tools/site-check.R $(SITE_DIR) $(BUILD)/site-check $(abspath $(RESULTS))/$@
