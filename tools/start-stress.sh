#!/usr/bin/env bash
# Start-up stress: starts the game executable RUNS times, JOBS at once, each
# for one frame, and fails if any start fails. Also checks that the arena lies
# at the same address in every run (the start-up line prints it). Run by hand:
#   tools/start-stress.sh [EXE] [RUNS] [JOBS] [-- extra game flags]
set -euo pipefail
exe=${1:-build/bin/quickstep}
runs=${2:-2000}
jobs=${3:-16}
shift $(( $# < 3 ? $# : 3 ))
[ "${1:-}" = "--" ] && shift
[ -x "$exe" ] || { echo "no executable at $exe" >&2; exit 2; }

logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
export QS_STRESS_EXE=$exe QS_STRESS_LOGS=$logs
# The starts play in a folder of their own, never in the user's saves.
export XDG_DATA_HOME=$logs/data XDG_CONFIG_HOME=$logs/config
start=$(date +%s)
seq "$runs" | xargs -P "$jobs" -I{} sh -c '
  if "$QS_STRESS_EXE" --frames 1 "$@" >"$QS_STRESS_LOGS/{}.log" 2>&1; then
    grep -o "MEM1 [0-9]* KB at 0x[0-9a-f]*" "$QS_STRESS_LOGS/{}.log" >"$QS_STRESS_LOGS/{}.ok" || true
  else
    echo "exit $?" >"$QS_STRESS_LOGS/{}.fail"
  fi' sh "$@"
secs=$(( $(date +%s) - start ))

fails=$(find "$logs" -name '*.fail' | wc -l)
addrs=$(cat "$logs"/*.ok 2>/dev/null | sort | uniq -c)
echo "$runs starts, $jobs at once, $secs s: $fails failed"
echo "arena placements seen (count, line):"
echo "$addrs"
for f in $(find "$logs" -name '*.fail' | head -3); do
  echo "---- run $(basename "$f" .fail): $(cat "$f")"
  tail -n 20 "${f%.fail}.log"
done
[ "$fails" = 0 ] && [ "$(echo "$addrs" | grep -c .)" = 1 ]
