#!/usr/bin/env bash
# The peers and tools the benchmarks need, from Debian's archive when missing.
set -euo pipefail
packages=(r-cran-conquer r-cran-quantreg r-cran-bench r-cran-jsonlite r-cran-matrix
          libbenchmark-dev g++)
missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0
if [ "$(id -u)" -ne 0 ]; then
  echo "bench: missing Debian packages: ${missing[*]}" >&2
  echo "bench: install them as root: apt-get update && apt-get install -y ${missing[*]}" >&2
  exit 1
fi
echo "bench: installing from Debian: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
