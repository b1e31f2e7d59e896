# The package installed with a linker that rejects GNU ld's version script
# (as macOS's ld64 does): it must still install and export exactly the
# three routines.
CHECK_STAGES += portable-link-check

PORTABLE_LINK_DIR := $(BUILD)/portable-link

.PHONY: portable-link-check
portable-link-check: tarball
	@mkdir -p $(RESULTS)
	sh tests/robust/portable_link.sh $(TARBALL) $(PORTABLE_LINK_DIR) \
	  $(abspath $(RESULTS))/$@
