# The Windows DLL, cross-built with mingw-w64 for i686 and x86_64, checked
# from Linux: static checks of its export table, imports and version block,
# then a probe under wine compared with the Linux module.

WIN_DIR := $(BUILD)/windows
WIN_ARCHS := i686 x86_64
# wine's prefix for the checks, one per build tree, kept outside the source
# tree (see tests/windows/run-checks.sh).
WINE_PREFIX := $(or $(TMPDIR),/tmp)/dorvane-wine-$(shell echo $(abspath $(WIN_DIR)) | cksum | cut -d' ' -f1)

DEPS += windows

.PHONY: windows windows-check windows-clean

# Leaves $(WIN_DIR)/i686/dorvane.dll and $(WIN_DIR)/x86_64/dorvane.dll.
windows:
	@set -e; for arch in $(WIN_ARCHS); do \
	  cmake -S . -B $(WIN_DIR)/$$arch -DCMAKE_BUILD_TYPE=Release \
	    -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/mingw-$$arch.cmake \
	    -DBUILD_TESTING=OFF >/dev/null; \
	  cmake --build $(WIN_DIR)/$$arch -j $(JOBS); \
	  echo "built $(WIN_DIR)/$$arch/dorvane.dll"; \
	done

# cpp-build provides the Linux module the wine results are compared with.
windows-check: windows cpp-build ## the Windows DLLs' exports and imports, and their results under wine
	@mkdir -p $(RESULTS)
	WINEPREFIX=$(WINE_PREFIX) bash tests/windows/run-checks.sh $(WIN_DIR) \
	  $(BUILD)/cpp/dorvane.so $(abspath $(RESULTS))/$@

clean: windows-clean
windows-clean:
	rm -rf $(WINE_PREFIX)
