#!/usr/bin/env bash
# Core benchmark: one VRT sweep against one plain pass over the same rows.
#   bench/core/run-core.sh SRC_DIR NAME [LABEL]
# builds bench/core/core_bench.cpp against SRC_DIR/fit.cpp and SRC_DIR/sort.cpp
# with the compiler and flags of the package build (R's CXX and CXXFLAGS, plus
# -ffp-contract=off as configure adds it), runs it and writes
# NAME.md and NAME.png in bench/results (or $BENCH_RESULTS). BENCH_QUICK=1 runs fewer repetitions.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
src="$(cd "$1" && pwd)"
name="$2"
label="${3:-$src}"

build="$root/build/bench-core/$name"
results="${BENCH_RESULTS:-$root/bench/results}"
mkdir -p "$build" "$results"
CXX="$(R CMD config CXX)"
CXXFLAGS="$(R CMD config CXXFLAGS)"
fp=""
printf 'double f(double a, double b, double c) { return a * b + c; }\n' >"$build/t.cpp"
if $CXX $CXXFLAGS -Werror -ffp-contract=off -c "$build/t.cpp" -o "$build/t.o" 2>/dev/null; then
  fp="-ffp-contract=off"
fi
flags="$CXXFLAGS $fp"
if [ ! -e /usr/include/benchmark/benchmark.h ]; then
  echo "Google Benchmark is missing: apt-get install -y libbenchmark-dev (or make deps)" >&2
  exit 1
fi
# shellcheck disable=SC2086
$CXX $flags -I"$src" "$here/core_bench.cpp" "$src/fit.cpp" "$src/sort.cpp" \
  -o "$build/core_bench" -lbenchmark -lpthread

if [ "${BENCH_QUICK:-0}" = "1" ]; then reps=3; mintime=0.05; else reps=7; mintime=0.3; fi
"$build/core_bench" --benchmark_repetitions=$reps --benchmark_min_time=$mintime \
  --benchmark_report_aggregates_only=true --benchmark_format=console \
  --benchmark_out="$build/core.json" --benchmark_out_format=json >"$build/console.txt" 2>&1 ||
  { cat "$build/console.txt"; exit 1; }

git_rev="$(git -C "$src" rev-parse --short HEAD 2>/dev/null || echo unknown)"
dirty=""
if [ -n "$(git -C "$src" status --porcelain -- . 2>/dev/null)" ]; then dirty=" (with uncommitted changes in src/)"; fi
Rscript "$here/report.R" "$build/core.json" "$results/$name" \
  "$label" "$git_rev$dirty" "$CXX $flags" "$reps"
