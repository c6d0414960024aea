#!/usr/bin/env bash
# The README check, on the project's README and on fixtures: it passes the
# README with the game's --help, and fails a README that shows a flag the
# game does not have, a command or a file that is not in the tree, and
# in-play figures other than the in-play check's.
# Usage: readme_check_test.sh SOURCE_ROOT QUICKSTEP [FIGURES]
# FIGURES: the file the in-play check writes with --summary (the plain
# build's suite runs that check first); the README's figures must be its.
set -uo pipefail
src=$1
exe=$2
figures=${3:-}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# What it starts keeps to folders of its own, never the user's.
export XDG_DATA_HOME="$tmp/data" XDG_CONFIG_HOME="$tmp/config"
"$exe" --help >"$tmp/help" || { echo "FAIL: $exe --help"; exit 1; }
check() { "${QS_PYTHON:-python3}" "$src/tools/readmecheck.py" "$1" "$src" "$tmp/help" "${@:2}"; }

. "$src/tests/tools/expect.sh"

expect 0 "the project's README" "" check "$src/README.md"
printf '# Fixture\n\n    ./run --frames 10 --fps 60\n\nSee `tools/inputs/playthrough.inp`.\n' >"$tmp/good.md"
expect 0 "a README naming what exists" "" check "$tmp/good.md"
printf '# Fixture\n\n    ./run --frames 10 --no-such-flag\n' >"$tmp/flag.md"
expect 1 "a flag the game lacks" "./run has no flag --no-such-flag" check "$tmp/flag.md"
printf '# Fixture\n\nPlay `./run --input tools/inputs/missing.inp`.\n' >"$tmp/file.md"
expect 1 "a file not in the tree" "tools/inputs/missing.inp does not exist" check "$tmp/file.md"
printf '# Fixture\n\n```\ntools/no-such-tool.sh 8\n```\n' >"$tmp/tool.md"
expect 1 "a command not in the tree" "the command tools/no-such-tool.sh does not exist" check "$tmp/tool.md"

# The in-play figures: the README's are the check's last output.
if [ -n "$figures" ]; then
  if [ -f "$figures" ]; then
    expect 0 "the project's README: the in-play check's figures" "" check "$src/README.md" "$figures"
  else
    echo "note: $figures is missing (the in-play check has not run in this build): the README's figures unchecked"
  fi
fi
line="12 kinds, 7 acted in a game run, 3 natives called only by test programs, 1 exempt, 1 pending"
echo "$line" >"$tmp/figures"
printf '# Fixture

The check counts %s.

The table: %s.
' "$line" "$line" >"$tmp/fig.md"
expect 0 "in-play figures as the check prints them" "" check "$tmp/fig.md" "$tmp/figures"
sed -i '0,/3 natives/s//4 natives/' "$tmp/fig.md"
expect 1 "an in-play figure off by one" \
  "fig.md:3: the in-play figures are \"12 kinds, 7 acted in a game run, 4 natives" check "$tmp/fig.md" "$tmp/figures"
printf '# Fixture

No figures.
' >"$tmp/nofig.md"
expect 1 "no in-play figures" "the in-play check's figures are given nowhere" check "$tmp/nofig.md" "$tmp/figures"
exit $((failures > 0))
