#!/usr/bin/env bash
# The README check, on the project's README and on fixtures: it passes the
# README with the game's --help, and fails a README that shows a flag the
# game does not have, a command or a file that is not in the tree.
# Usage: readme_check_test.sh SOURCE_ROOT QUICKSTEP
set -uo pipefail
src=$1
exe=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
"$exe" --help >"$tmp/help" || { echo "FAIL: $exe --help"; exit 1; }
check() { python3 "$src/tools/readmecheck.py" "$1" "$src" "$tmp/help"; }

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
exit $((failures > 0))
