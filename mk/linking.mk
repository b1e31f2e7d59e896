# The package installed with a linker that rejects GNU ld's version script
# (as macOS's ld64 does): it must still install and export exactly the
# three routines.

PORTABLE_LINK_DIR := $(BUILD)/portable-link

.PHONY: portable-link-check
portable-link-check: tarball ## the package installed through a linker without version scripts
	@mkdir -p $(RESULTS)
	sh tests/robust/portable_link.sh $(TARBALL) $(PORTABLE_LINK_DIR) \
	  $(abspath $(RESULTS))/$@
