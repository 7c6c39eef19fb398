#!/usr/bin/env bash
# Runs every benchmark (make bench; the Makefile installs the package into
# .lib and sets R_LIBS first). BENCH_QUICK=1: fewer sizes, replications and
# repetitions, under five minutes; its tables go to bench/results/quick/ so
# that the committed full-run tables are not overwritten.
# BENCH_ONLY="core lasso nonconvex growth profile sparse" picks a subset.
set -euo pipefail
cd "$(dirname "$0")/.."
bash bench/deps.sh

export BENCH_DIR="$PWD/bench"
# Every package single-threaded: Tarvik is, and conquer's OpenMP threads gave
# no speed-up on these sizes (bench/results/lasso-path.md measures it).
export OMP_NUM_THREADS="${OMP_NUM_THREADS:-1}"
if [ "${BENCH_QUICK:-0}" = "1" ]; then
  export BENCH_RESULTS="$PWD/bench/results/quick"
else
  export BENCH_RESULTS="$PWD/bench/results"
fi
mkdir -p "$BENCH_RESULTS"
only="${BENCH_ONLY:-core lasso nonconvex growth profile sparse}"
if ! Rscript -e 'quit(status = !requireNamespace("Tarvik", quietly = TRUE))'; then
  echo "bench: the Tarvik package is not installed in R_LIBS (run make bench)" >&2
  exit 1
fi

start=$(date +%s)
for b in $only; do
  t0=$(date +%s)
  echo "== bench: $b"
  case "$b" in
    core) bash bench/core/run-core.sh src core "src/ of this checkout" ;;
    lasso) Rscript bench/lasso_path.R ;;
    nonconvex) Rscript bench/nonconvex.R ;;
    growth) Rscript bench/growth.R ;;
    profile) Rscript bench/profile.R ;;
    sparse) Rscript bench/sparse.R ;;
    *) echo "bench: unknown benchmark '$b'" >&2; exit 1 ;;
  esac
  echo "== bench: $b took $(( $(date +%s) - t0 )) s"
done
echo "== bench: all done in $(( $(date +%s) - start )) s; tables in ${BENCH_RESULTS#$PWD/}"
