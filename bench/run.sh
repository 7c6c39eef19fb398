#!/usr/bin/env bash
# Runs every benchmark (make bench; the Makefile installs the package into
# .lib and sets R_LIBS first). BENCH_QUICK=1: fewer sizes, replications and
# repetitions, under five minutes; its tables go to bench/results/quick/ so
# that the committed full-run tables are not overwritten.
# BENCH_ONLY="grid lambda0 ties growth dense sparse phases core nonconvex wide"
# picks a subset (one name: that benchmark alone). The default set leaves out
# the selection simulations: nonconvex (about 13 minutes on 15 processes) and
# wide (selection on wide discrete data, about 2 minutes on 12 processes).
set -euo pipefail
cd "$(dirname "$0")/.."
bash bench/deps.sh

export BENCH_DIR="$PWD/bench"
# Every package single-threaded unless a benchmark says otherwise: Tarvik is;
# the grid measures conquer's OpenMP threads separately, alone.
export OMP_NUM_THREADS="${OMP_NUM_THREADS:-1}"
if [ "${BENCH_QUICK:-0}" = "1" ]; then
  export BENCH_RESULTS="$PWD/bench/results/quick"
else
  export BENCH_RESULTS="$PWD/bench/results"
fi
mkdir -p "$BENCH_RESULTS"
only="${BENCH_ONLY:-grid lambda0 ties growth dense sparse phases core}"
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
    grid) Rscript bench/grid.R ;;
    lambda0) Rscript bench/lambda0.R ;;
    ties) Rscript bench/ties.R ;;
    growth) Rscript bench/growth.R ;;
    dense) Rscript bench/dense.R ;;
    sparse) Rscript bench/sparse.R ;;
    phases) Rscript bench/phases.R ;;
    nonconvex) Rscript bench/nonconvex.R ;;
    wide) Rscript bench/wide.R ;;
    *) echo "bench: unknown benchmark '$b'" >&2; exit 1 ;;
  esac
  echo "== bench: $b took $(( $(date +%s) - t0 )) s"
done
echo "== bench: all done in $(( $(date +%s) - start )) s; tables in ${BENCH_RESULTS#$PWD/}"
