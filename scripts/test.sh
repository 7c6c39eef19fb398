#!/usr/bin/env bash
# Runs every test: the native tests in several builds, then the R tests through
# the installed package. Ends with one line "N passed, M failed".
set -uo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)
passed=0
failed=0

# name | compiler flags | extra CMake options
builds=(
  "default|-O2|"
  "sanitize|-O1 -g|-DTARVIK_SANITIZE=ON"
  "native-O3|-O3 -march=native|"
)
# Where the processor has FMA, one build lets the compiler contract a*b + c and
# must see results change: shows that the exact build really prevents it.
if grep -qw fma /proc/cpuinfo 2>/dev/null; then
  builds+=("contract|-O3 -march=native|-DTARVIK_CONTRACT=ON")
fi
# The fast weighted median against the plain one on arbitrary bytes: a
# libFuzzer target with ASan and UBSan, built with Clang, run for 25 seconds.
builds+=("fuzz|-O1|-DTARVIK_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++")

mkdir -p build
for b in "${builds[@]}"; do
  IFS='|' read -r name flags opts <<<"$b"
  dir="build/native-$name"
  echo "== native tests: $name ($flags)"
  # shellcheck disable=SC2086
  if ! cmake -S tests/native -B "$dir" -DCMAKE_BUILD_TYPE=None \
        -DCMAKE_CXX_FLAGS="$flags" $opts >"$dir.log" 2>&1 ||
     ! cmake --build "$dir" -j "$jobs" >>"$dir.log" 2>&1; then
    cat "$dir.log"
    echo "native build $name failed"
    failed=$((failed + 1))
    continue
  fi
  out=$(cd "$dir" && ASAN_OPTIONS=detect_leaks=1 ctest -j "$jobs" --output-on-failure 2>&1)
  echo "$out" | tail -n 25
  line=$(echo "$out" | grep -E "tests passed, [0-9]+ tests failed out of [0-9]+" | tail -n 1)
  if [ -z "$line" ]; then
    echo "ctest gave no summary for $name"
    failed=$((failed + 1))
    continue
  fi
  f=$(echo "$line" | sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\1/')
  t=$(echo "$line" | sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\2/')
  passed=$((passed + t - f))
  failed=$((failed + f))
done

echo "== R tests"
rout=$(R_LIBS="$PWD/.lib${R_LIBS:+:$R_LIBS}" Rscript scripts/run-testthat.R 2>&1)
echo "$rout"
rline=$(echo "$rout" | grep -E "^testthat: [0-9]+ passed, [0-9]+ failed$" | tail -n 1)
if [ -z "$rline" ]; then
  echo "testthat gave no summary"
  failed=$((failed + 1))
else
  p=$(echo "$rline" | sed -E 's/testthat: ([0-9]+) passed, ([0-9]+) failed/\1/')
  f=$(echo "$rline" | sed -E 's/testthat: ([0-9]+) passed, ([0-9]+) failed/\2/')
  passed=$((passed + p))
  failed=$((failed + f))
fi

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
