# A cluster across two hosts: socket workers in two network namespaces on
# a bridge, this process in a third (tools/two-hosts.sh). Needs root to
# make the namespaces; elsewhere the stage says it skipped and records 0 0.
DEPS += hosts

.PHONY: hosts-check
hosts-check: r-install ## the package on a cluster that spans two network-namespace hosts
	@mkdir -p $(RESULTS)
	@sh tools/two-hosts.sh $(RLIB) $(abspath $(RESULTS))/$@
	@read -r passed failed < $(RESULTS)/$@; \
	  echo "hosts-check: $$passed passed, $$failed failed"; test "$$failed" -eq 0
