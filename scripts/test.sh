#!/usr/bin/env bash
# Runs every test: the native tests in several builds, then the R tests through
# the installed package. Prints one line per part (each native build, then
# testthat) and ends with one line "N passed, M failed", their sums. Exits
# non-zero when anything failed.
set -uo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)
passed=0
failed=0
parts=()
not_run=""

# name | compiler flags | extra CMake options
builds=(
  "default|-O2|"
  "sanitize|-O1 -g|-DTARVIK_SANITIZE=ON"
  "native-O3|-O3 -march=native|"
  # The scalar loops on every row (no SSE2): the same bits, digest included.
  "scalar|-O2|-DTARVIK_SCALAR=ON"
)
# Where the processor has FMA, one build lets the compiler contract a*b + c and
# must see results change: shows that the exact build really prevents it.
if grep -qw fma /proc/cpuinfo 2>/dev/null; then
  builds+=("contract|-O3 -march=native|-DTARVIK_CONTRACT=ON")
else
  not_run="native contract: not run (the processor has no FMA)"
fi
# Two libFuzzer targets with ASan and UBSan, built with Clang, on arbitrary
# bytes: the fast weighted median against the plain one, and the moves
# against the exact optimum of small problems; 20 seconds each, side by side.
builds+=("fuzz|-O1|-DTARVIK_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++")

mkdir -p build
for b in "${builds[@]}"; do
  IFS='|' read -r name flags opts <<<"$b"
  dir="build/native-$name"
  echo "== native tests: $name ($flags${opts:+ $opts})"
  # shellcheck disable=SC2086
  if ! cmake -S tests/native -B "$dir" -DCMAKE_BUILD_TYPE=None \
        -DCMAKE_CXX_FLAGS="$flags" $opts >"$dir.log" 2>&1 ||
     ! cmake --build "$dir" -j "$jobs" >>"$dir.log" 2>&1; then
    cat "$dir.log"
    echo "native build $name failed"
    parts+=("native $name: the build failed (counted as 1 failed)")
    failed=$((failed + 1))
    continue
  fi
  out=$(cd "$dir" && ASAN_OPTIONS=detect_leaks=1 ctest -j "$jobs" --output-on-failure 2>&1)
  rc=$?
  echo "$out" >"$dir.ctest.log"
  line=$(echo "$out" | grep -E "tests passed, [0-9]+ tests failed out of [0-9]+" | tail -n 1)
  if [ -z "$line" ]; then
    echo "$out"
    echo "ctest gave no summary for $name"
    parts+=("native $name: ctest gave no summary (counted as 1 failed)")
    failed=$((failed + 1))
    continue
  fi
  f=$(echo "$line" | sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\1/')
  t=$(echo "$line" | sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\2/')
  if [ "$f" -gt 0 ] || [ "$rc" -ne 0 ]; then
    # The whole listing: the output of each failed test and ctest's list of them.
    echo "$out"
  else
    # From the summary line to the end: the count and the time taken.
    echo "$out" | sed -n '/tests passed, [0-9]* tests failed out of/,$p'
  fi
  part="native $name: $((t - f)) passed, $f failed"
  passed=$((passed + t - f))
  failed=$((failed + f))
  if [ "$f" -eq 0 ] && [ "$rc" -ne 0 ]; then
    part="$part; ctest exited with $rc (counted as 1 failed)"
    failed=$((failed + 1))
  fi
  echo "$part"
  parts+=("$part")
done
[ -n "$not_run" ] && parts+=("$not_run")

echo "== R tests"
rout=$(R_LIBS="$PWD/.lib${R_LIBS:+:$R_LIBS}" Rscript scripts/run-testthat.R 2>&1)
echo "$rout"
re='^testthat: ([0-9]+) passed, ([0-9]+) failed, ([0-9]+) skipped$'
rline=$(echo "$rout" | grep -E "$re" | tail -n 1)
if [ -z "$rline" ]; then
  echo "testthat gave no summary"
  parts+=("R (testthat): no summary (counted as 1 failed)")
  failed=$((failed + 1))
else
  p=$(echo "$rline" | sed -E "s/$re/\1/")
  f=$(echo "$rline" | sed -E "s/$re/\2/")
  s=$(echo "$rline" | sed -E "s/$re/\3/")
  parts+=("R (testthat): $p passed, $f failed ($s skipped, in neither count)")
  passed=$((passed + p))
  failed=$((failed + f))
fi

# Small fits through the moves library, then its .Call routines refusing bad
# arguments after they have read the model matrix or taken scratch memory,
# and long descents stopped as an interrupt stops them, under valgrind
# (tests/valgrind/moves.R). Two tests on the one run: no memory error and no
# loss record (an R error must leave no memory behind) whose stack passes
# through the library's sources.
echo "== the moves library under valgrind"
vlog=build/valgrind-moves.log
mkdir -p build
R_LIBS="$PWD/.lib${R_LIBS:+:$R_LIBS}" R -d "valgrind --leak-check=full --num-callers=40" \
  --vanilla --slave -f tests/valgrind/moves.R >"$vlog" 2>&1
vrc=$?
ours='TarvikMoves|glue\.cpp|design\.cpp|model\.(h|cpp)|basis\.(h|cpp)|descent\.(h|cpp)|pivotal\.(h|cpp)'
# valgrind's records whose first line matches $1 and whose stack matches $ours.
records() {
  awk -v start="$1" -v ours="$ours" '
    $0 ~ start {rec = 1; hit = 0; next}
    rec && $0 ~ ours {hit = 1}
    rec && /^==[0-9]+== $/ {if (hit) n++; rec = 0}
    END {print n + 0}' "$vlog"
}
ran=no
[ "$vrc" -eq 0 ] && grep -q "moves under valgrind: done" "$vlog" && ran=yes
errors=$(records 'Invalid (read|write|free)|uninitialised|Conditional jump|Mismatched|overlap')
lost=$(records 'are (definitely|indirectly) lost')
for check in "memory errors:$errors" "loss records:$lost"; do
  what=${check%%:*}
  n=${check##*:}
  if [ "$ran" = yes ] && [ "$n" -eq 0 ]; then
    part="valgrind, $what: 1 passed, 0 failed"
    passed=$((passed + 1))
  else
    part="valgrind, $what: 0 passed, 1 failed ($n from the library; R exited with $vrc)"
    failed=$((failed + 1))
  fi
  echo "$part"
  parts+=("$part")
done
if [ "$ran" != yes ] || [ "$errors" -ne 0 ] || [ "$lost" -ne 0 ]; then
  grep -E "Invalid|uninitialised|Conditional jump|are (definitely|indirectly) lost" -A 12 "$vlog" | head -80
  tail -n 20 "$vlog"
fi

echo "== totals"
printf '%s\n' "${parts[@]}"
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
