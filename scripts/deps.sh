#!/usr/bin/env bash
# Installs what the project needs from Debian's archive, when it is missing.
# Further packages may be named as arguments (the benchmarks add their peers).
set -euo pipefail

packages=(
  r-base-dev r-cran-testthat r-cran-matrix r-cran-quantreg r-cran-mass
  r-cran-future.apply r-cran-progressr r-cran-roxygen2
  g++ cmake make googletest libgtest-dev clang libclang-rt-14-dev libbenchmark-dev
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "Missing Debian packages: ${missing[*]}" >&2
  echo "Install them as root: apt-get update && apt-get install -y ${missing[*]}" >&2
  exit 1
fi
echo "Installing from Debian: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
