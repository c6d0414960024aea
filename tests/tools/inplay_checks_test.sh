#!/usr/bin/env bash
# The in-play check and the script-call check, run on small fixtures: each
# passes a clean case and fails on each fault it looks for.
# Usage: inplay_checks_test.sh [source root]
set -uo pipefail
src="${1:-$(cd "$(dirname "$0")/../.." && pwd)}"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
. "$src/tests/tools/expect.sh"

inplay() { "${QS_PYTHON:-python3}" "$src/tools/inplay/inplay.py" "$@"; }

# Two game runs and a test program: the mesh acts in a run, the relay only
# in the test program (which counts for natives alone), the native in the
# test program.
reports() {
  rm -rf "$tmp/r" && mkdir -p "$tmp/r"
  printf '# acted run: registry, kind, times it acted\ncomponent\tMeshComponent\t4\ncomponent\tRelayComponent\t0\nnative\tmission_fail\t0\nflowstate\tDebugPause\t0\n' >"$tmp/r/quickstep-1.acted"
  printf '# acted run: registry, kind, times it acted\ncomponent\tMeshComponent\t1\n' >"$tmp/r/quickstep-2.acted"
  printf '# acted test: registry, kind, times it acted\ncomponent\tRelayComponent\t9\nnative\tmission_fail\t2\n' >"$tmp/r/test_game-3.acted"
  printf 'component\tCutShort\t0\n' >"$tmp/r/test_ui-4.acted"  # no header: left out
  printf 'flowstate DebugPause debug pause, entered by no game\n' >"$tmp/exempt.txt"
  printf '# pending\ncomponent RelayComponent [play-scenes]\n' >"$tmp/pending.txt"
}

reports
expect 0 "inplay: every kind acted, in CI, exempt or pending" \
  "4 kinds, 1 acted in a game run, 1 natives called only by test programs, 1 exempt, 1 pending" \
  inplay check "$tmp/r" "$tmp/exempt.txt" "$tmp/pending.txt"
# An exempt native that a test program calls counts once, as exempt.
reports
printf 'flowstate DebugPause debug pause, entered by no game\nnative mission_fail no script passes its arguments\n' >"$tmp/exempt.txt"
expect 0 "inplay: an exempt native a test program calls counts once" \
  "4 kinds, 1 acted in a game run, 0 natives called only by test programs, 2 exempt, 1 pending" \
  inplay check "$tmp/r" "$tmp/exempt.txt" "$tmp/pending.txt"
# A listed kind acting where its list says it cannot fails the check, and
# still counts once: an exempt kind in a game run, a pending native that a
# test program calls; an exempt row no run registers fails too.
reports
printf 'flowstate DebugPause debug pause, entered by no game\ncomponent MeshComponent no scene reaches it\n' >"$tmp/exempt.txt"
expect 1 "inplay: an exempt kind that acts in a game run" \
  "component MeshComponent is exempt but acts in a game run (5 times): drop the row" \
  inplay check "$tmp/r" "$tmp/exempt.txt" "$tmp/pending.txt"
expect 1 "inplay: an exempt kind that acts counts once" \
  "4 kinds, 0 acted in a game run, 1 natives called only by test programs, 2 exempt, 1 pending" \
  inplay check "$tmp/r" "$tmp/exempt.txt" "$tmp/pending.txt"
reports
printf 'component RelayComponent [play-scenes]\nnative mission_fail [play-scenes]\n' >"$tmp/pending.txt"
expect 1 "inplay: a pending native a test program calls" \
  "native mission_fail is called by a test program (2 times): drop the row" \
  inplay check "$tmp/r" "$tmp/exempt.txt" "$tmp/pending.txt"
reports
printf 'flowstate DebugPause debug pause, entered by no game\nflowstate GoneState entered by no game\n' >"$tmp/exempt.txt"
expect 1 "inplay: an exempt kind registered nowhere" "flowstate GoneState is registered nowhere now" \
  inplay check "$tmp/r" "$tmp/exempt.txt" "$tmp/pending.txt"
# --summary writes the last line's figures for the README check.
reports
expect 0 "inplay: the summary" "" inplay check "$tmp/r" "$tmp/exempt.txt" "$tmp/pending.txt" --summary "$tmp/summary"
expect 0 "inplay: the summary holds the figures" "" diff "$tmp/summary" \
  <(echo "4 kinds, 1 acted in a game run, 1 natives called only by test programs, 1 exempt, 1 pending")
# With the disc's table, only the runs of that disc are game runs: a run of
# an edited copy (tabled anew) or of an untabled one counts as a test
# program, its native calls in CI and its other acts not at all.
rm -rf "$tmp/d" && mkdir -p "$tmp/d"
printf 'QSDT\x00\x00\x00\x01\x01\x02\x03\x04\x05\x06\x07\x08' >"$tmp/d/disc.table"
printf '# acted run: registry, kind, times it acted\n# disc 0102030405060708\ncomponent\tMeshComponent\t1\nnative\toverlay_setmotionblureffect\t0\n' >"$tmp/d/quickstep-1.acted"
printf '# acted run: registry, kind, times it acted\n# disc 0807060504030201\nnative\toverlay_setmotionblureffect\t1\ncomponent\tRelayComponent\t3\n' >"$tmp/d/quickstep-2.acted"
printf '# acted run: registry, kind, times it acted\n# disc untabled\ncomponent\tMeshComponent\t0\ncomponent\tRelayComponent\t2\n' >"$tmp/d/quickstep-3.acted"
: >"$tmp/none.txt"
expect 0 "inplay: only the disc's own runs are game runs" \
  "inplay: 1 game runs; 2 kinds, 1 acted in a game run, 1 natives called only by test programs, 0 exempt, 0 pending" \
  inplay check "$tmp/d" "$tmp/none.txt" "$tmp/none.txt" --table "$tmp/d/disc.table"
expect 0 "inplay: without the table every run is a game run" \
  "3 kinds, 3 acted in a game run, 0 natives called only by test programs" \
  inplay check "$tmp/d" "$tmp/none.txt" "$tmp/none.txt"
expect 1 "inplay: a table that is not there" "no disc table to tell the disc's runs by" \
  inplay check "$tmp/d" "$tmp/none.txt" "$tmp/none.txt" --table "$tmp/d/missing.table"
# A native a disc script calls must be called in a recorded run: a test
# program's call is not enough, and the fault names the script line.
reports
mkdir -p "$tmp/disc/levels"
printf -- '-- m:fail() in a comment\nfunction f(m)\n  m:fail()\nend\n' >"$tmp/disc/levels/m.ds"
expect 1 "inplay: a native a script calls, called only by a test program" \
  "levels/m.ds:3: native mission_fail is called by this script line but by no recorded run" \
  inplay check "$tmp/r" "$tmp/exempt.txt" "$tmp/pending.txt" "$tmp/disc"
printf -- '-- m:fail() in a comment\nfunction f(m)\n  print("m:fail()")\nend\n' >"$tmp/disc/levels/m.ds"
expect 0 "inplay: a comment or a string calls nothing" "" \
  inplay check "$tmp/r" "$tmp/exempt.txt" "$tmp/pending.txt" "$tmp/disc"
printf -- 'function f(m)\n  m:fail()\nend\n' >"$tmp/disc/levels/m.ds"
printf 'native\tmission_fail\t1\n' >>"$tmp/r/quickstep-2.acted"
expect 0 "inplay: a native a script calls, called in a recorded run" "2 acted in a game run, 0 natives called only" \
  inplay check "$tmp/r" "$tmp/exempt.txt" "$tmp/pending.txt" "$tmp/disc"
# The test-only list: a native a script calls and a test program calls on
# purpose in place of a recorded run counts with the natives called only by
# test programs, even when a run happens to call it.
reports
printf -- 'function f(m)\n  m:fail()\nend\n' >"$tmp/disc/levels/m.ds"
printf 'native mission_fail the mission test calls it on the baked disc\n' >"$tmp/test_only.txt"
expect 0 "inplay: a test-only native a script calls" "1 acted in a game run, 1 natives called only" \
  inplay check "$tmp/r" "$tmp/exempt.txt" "$tmp/pending.txt" "$tmp/disc"
printf 'native\tmission_fail\t1\n' >>"$tmp/r/quickstep-2.acted"
expect 0 "inplay: a test-only native a run strays into" "1 acted in a game run, 1 natives called only" \
  inplay check "$tmp/r" "$tmp/exempt.txt" "$tmp/pending.txt" "$tmp/disc"
reports
sed -i '/mission_fail/d' "$tmp/r/test_game-3.acted"
expect 1 "inplay: a test-only native no test program calls" "mission_fail: no test program calls it" \
  inplay check "$tmp/r" "$tmp/exempt.txt" "$tmp/pending.txt"
reports
printf 'component MeshComponent the mesh test\n' >"$tmp/test_only.txt"
expect 1 "inplay: a test-only row that is no native" "component MeshComponent: only natives are listed here" \
  inplay check "$tmp/r" "$tmp/exempt.txt" "$tmp/pending.txt"
rm "$tmp/test_only.txt"
reports
: >"$tmp/pending.txt"
expect 1 "inplay: a test program's act is no component's" "never acted: component RelayComponent" \
  inplay check "$tmp/r" "$tmp/exempt.txt" "$tmp/pending.txt"
reports
printf 'component MeshComponent [play-scenes]\ncomponent RelayComponent [play-scenes]\n' >"$tmp/pending.txt"
expect 1 "inplay: a pending kind that acts" "component MeshComponent acts now (5 times): drop the row" \
  inplay check "$tmp/r" "$tmp/exempt.txt" "$tmp/pending.txt"
reports
printf 'component RelayComponent [play-scenes]\ncomponent GoneComponent [play-scenes]\n' >"$tmp/pending.txt"
expect 1 "inplay: a pending kind registered nowhere" "GoneComponent is registered nowhere now" \
  inplay check "$tmp/r" "$tmp/exempt.txt" "$tmp/pending.txt"
reports
printf 'component RelayComponent\n' >"$tmp/pending.txt"
expect 1 "inplay: a pending row without its issue" "no [issue] tag" \
  inplay check "$tmp/r" "$tmp/exempt.txt" "$tmp/pending.txt"
reports
printf 'flowstate DebugPause nobody goes there\n' >"$tmp/exempt.txt"
expect 1 "inplay: an exemption without debug or a reason" "says neither debug nor why nothing reaches it" \
  inplay check "$tmp/r" "$tmp/exempt.txt" "$tmp/pending.txt"
reports
rm "$tmp/r"/quickstep-*.acted
expect 1 "inplay: no game run reported" "no game run wrote a report" \
  inplay check "$tmp/r" "$tmp/exempt.txt" "$tmp/pending.txt"
# The pending command: a fresh list of what never acted, tags kept.
reports
printf '# kept header\ncomponent RelayComponent [play-ai] by the ai issue\ncomponent MeshComponent [play-scenes]\n' >"$tmp/pending.txt"
expect 0 "inplay pending: rewrites the list" "1 pending rows written" \
  inplay pending "$tmp/r" "$tmp/exempt.txt" "$tmp/pending.txt"
expect 0 "inplay pending: kept the header and the tag, dropped what acts" "" \
  diff <(printf '# kept header\ncomponent RelayComponent [play-ai] by the ai issue\n') "$tmp/pending.txt"

# Script calls: a tiny disc and engine.
disc() {
  rm -rf "$tmp/d" && mkdir -p "$tmp/d/disc/levels" "$tmp/d/disc/global" "$tmp/d/game" "$tmp/d/tests/inplay"
  printf -- '-- called_in_comment()\nfunction Used() end\nfunction caller() used() end\nfunction by_alias() end\nfunction by_engine() end\nfunction by_archetype() end\n' \
    >"$tmp/d/disc/levels/l.ds"
  printf 'function caller2() caller() end\n' >"$tmp/d/disc/global/g.ds"
  printf 'by_alias = 0x12345678\ncaller2 = 0x1\n' >"$tmp/d/disc/aliases"
  printf 'object { script = by_archetype }\n' >"$tmp/d/disc/global/a.at"
  printf 'const char* k = "by_engine";\n// not_a_string\n' >"$tmp/d/game/x.cpp"
  : >"$tmp/d/tests/inplay/pending_functions.txt"
}
sc() { "${QS_PYTHON:-python3}" "$src/tools/inplay/scriptcalls.py" "$tmp/d"; }
disc
expect 0 "scriptcalls: every function named" "6 functions, 0 pending" sc
disc
printf 'function lonely() end\n-- lonely()\n' >>"$tmp/d/disc/global/g.ds"
expect 1 "scriptcalls: a function nothing names (a comment names nothing)" "g.ds:2: lonely: nothing names" sc
printf 'lonely [play-ai]\n' >"$tmp/d/tests/inplay/pending_functions.txt"
expect 0 "scriptcalls: a pending function" "1 pending" sc
printf 'function f() lonely() end\n' >>"$tmp/d/disc/levels/l.ds"
expect 1 "scriptcalls: a pending function named now" "lonely is named now: drop the row" sc
disc
printf 'gone [play-ai]\n' >"$tmp/d/tests/inplay/pending_functions.txt"
expect 1 "scriptcalls: a pending function no script defines" "gone is defined by no script now" sc

[ "$failures" -eq 0 ] || { echo "$failures failed"; exit 1; }
echo "all passed"
