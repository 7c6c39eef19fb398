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

# R CMD build and check of the tarball with CRAN's settings (--as-cran), as a
# user of the package would see it. No LaTeX, so no PDF manual. The checks
# that need the network (CRAN's package database, URLs, the clock) are off,
# so that the outcome is the same offline. devscripts has checkbashisms, for
# the check of configure and cleanup; knitr and markdown build the vignette,
# qpdf is what the check of its installed documents asks for, and pandoc
# what the check of NEWS.md needs.
CHECK_ENV := _R_CHECK_FORCE_SUGGESTS_=false _R_CHECK_CRAN_INCOMING_REMOTE_=false \
  _R_CHECK_SYSTEM_CLOCK_=0
check:
	@bash scripts/deps.sh devscripts qpdf pandoc r-cran-knitr r-cran-markdown
	@rm -rf build/check && mkdir -p build/check
	@cd build/check && R CMD build ../.. && $(CHECK_ENV) \
	  R CMD check --as-cran --no-manual Tarvik_*.tar.gz

clean:
	rm -rf build .lib src/*.o src/*.so src/Makevars
