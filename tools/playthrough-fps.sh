#!/usr/bin/env bash
# Frame-speed benchmark: plays the sample mission's recorded playthrough
# headless (no frames written, every frame drawn all the same:
# --draw-all-frames) with THREADS drawing threads and prints the
# frames per second of the whole run, and the processor time it took (user
# and system, all threads): on a machine that other work shares, frames per
# processor second at one drawing thread compare builds better than the wall
# clock does. Each run gets a fresh NAND folder, so every run plays the same
# frames. Run by hand after ./run has built the game:
#   tools/playthrough-fps.sh [THREADS] [RUNS] [EXE] [-- extra game flags]
# THREADS 0 (the default) uses every core the process may run on; pin the
# runs with taskset to measure on chosen cores, e.g.
#   taskset -c 3 tools/playthrough-fps.sh 1 3
set -euo pipefail
cd "$(dirname "$0")/.."
threads=${1:-0}
runs=${2:-1}
exe=${3:-build/bin/quickstep}
shift $(( $# < 3 ? $# : 3 ))
[ "${1:-}" = "--" ] && shift
[ -x "$exe" ] || { echo "no executable at $exe (./run builds it)" >&2; exit 2; }
frames=4150

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for run in $(seq "$runs"); do
  rm -rf "$work/data"
  mkdir -p "$work/data"
  status=0
  TIMEFORMAT='%R %U %S'
  { time XDG_DATA_HOME="$work/data" "$exe" --fps 60 --frames "$frames" --input tools/inputs/playthrough.inp \
      --gx-threads "$threads" --draw-all-frames --log "$work/log" "$@" >"$work/out" 2>&1 || status=$?; } 2>"$work/time"
  if [ "$status" != 0 ]; then
    echo "run $run failed:" >&2
    tail -n 20 "$work/out" >&2
    exit 1
  fi
  read -r wall user sys <"$work/time"
  awk -v r="$run" -v t="$threads" -v f="$frames" -v w="$wall" -v c="$(awk -v u="$user" -v s="$sys" 'BEGIN { print u + s }')" \
    'BEGIN { printf "run %d: %d frames, drawing threads %s: %.2f s, %.1f frames/s; processor %.2f s, %.1f frames a processor second\n", r, f, t, w, f / w, c, (c > 0 ? f / c : 0) }'
done
