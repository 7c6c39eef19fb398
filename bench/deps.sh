#!/usr/bin/env bash
# The peers and tools the benchmarks need, from Debian's archive when missing.
set -euo pipefail
exec bash "$(dirname "$0")/../scripts/deps.sh" \
  r-cran-conquer r-cran-quantreg r-cran-bench r-cran-jsonlite libbenchmark-dev
