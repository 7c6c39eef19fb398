#!/usr/bin/env bash
# Installs what the project needs from Debian's archive, when it is missing.
# Further packages may be named as arguments (the benchmarks add their peers).
# Two steps: the fixed list (Clang among it), then the compiler runtime of the
# Clang now installed (sanitizers and libFuzzer), whose package name carries
# Clang's major version and so differs between Debian releases.
set -euo pipefail

packages=(
  r-base-dev r-cran-testthat r-cran-matrix r-cran-quantreg r-cran-mass
  r-cran-future.apply r-cran-progressr r-cran-roxygen2 r-cran-future.batchtools
  r-cran-generics r-cran-tibble r-cran-broom
  g++ cmake make googletest libgtest-dev clang libbenchmark-dev valgrind
  "$@"
)

installed() {
  dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "ok installed"
}

updated=no
apt_update() {
  if [ "$updated" = no ]; then
    apt-get update -qq
    updated=yes
  fi
}

# Installs those of the named packages that are missing.
install_missing() {
  local missing=() p
  for p in "$@"; do
    installed "$p" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "Missing Debian packages: ${missing[*]}" >&2
    echo "Install them as root: apt-get update && apt-get install -y ${missing[*]}" >&2
    exit 1
  fi
  echo "Installing from Debian: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt_update
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

# True when the archive (as apt knows it) has the package.
in_archive() {
  apt-cache show --no-all-versions "$1" >/dev/null 2>&1
}

install_missing "${packages[@]}"

# The runtime is in libclang-rt-N-dev since Debian 12; before, Clang's
# libclang-common-N-dev held it (and is installed with clang).
major=$(clang --version 2>/dev/null | sed -n 's/.*clang version \([0-9][0-9]*\).*/\1/p' | head -n 1)
if [ -z "$major" ]; then
  echo "deps.sh: cannot tell the version of the installed clang" >&2
  exit 1
fi
runtime="libclang-rt-$major-dev"
if ! installed "$runtime"; then
  if ! in_archive "$runtime" && [ "$(id -u)" -eq 0 ]; then
    apt_update  # the package lists may be stale or absent
  fi
  if ! in_archive "$runtime"; then
    runtime="libclang-common-$major-dev"
  fi
  install_missing "$runtime"
fi
