# The README's commands. Each one installs what is missing from Debian's
# archive, builds the package into the project-local library .lib, and runs.
LIB := $(CURDIR)/.lib
export R_LIBS := $(LIB)

.PHONY: deps install demo test bench check clean

deps:
	@bash scripts/deps.sh

# --preclean: object files left in src/ by a build with other flags (a debug
# build by hand, say) would otherwise be linked into the package as they are.
install: deps
	@mkdir -p $(LIB)
	@R CMD INSTALL --preclean --no-multiarch -l $(LIB) . >$(LIB)/install.log 2>&1 || \
	  { cat $(LIB)/install.log; exit 1; }

demo: install
	@Rscript scripts/demo.R

test: install
	@bash scripts/test.sh

bench: install
	@bash bench/run.sh

# R CMD build and check of the tarball, as a user of the package would see it.
check: deps
	@rm -rf build/check && mkdir -p build/check
	@cd build/check && R CMD build ../.. && _R_CHECK_FORCE_SUGGESTS_=false \
	  R CMD check --no-manual Tarvik_*.tar.gz

clean:
	rm -rf build .lib src/*.o src/*.so src/Makevars
