#!/usr/bin/env bash
# Fails when a file of an engine folder includes a header of a higher folder
# that tools/layers/allowed.txt does not list, or when that list names an
# include that is no longer there. Folders from bottom to top: host, core,
# script, gfx, components, sound, character, player, ai, gameplay, ui, game;
# app/, tools/ and tests/ may include anything.
# Usage: check.sh [source root]
set -euo pipefail
root="${1:-$(cd "$(dirname "$0")/../.." && pwd)}"
cd "$root"
order="host core script gfx components sound character player ai gameplay ui game"
allowed=tools/layers/allowed.txt

# "file header" for every quoted include of every engine source.
found=$(for d in $order; do
  [ -d "$d" ] || continue
  grep -H -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^"]+"' "$d"/*.h "$d"/*.cpp 2>/dev/null || true
done | sed -E 's/^([^:]+):[[:space:]]*#[[:space:]]*include[[:space:]]*"([^"]+)".*/\1 \2/')

# The upward ones: the included header's folder sits above the file's.
upward=$(awk -v order="$order" '
  BEGIN { n = split(order, o, " "); for (i = 1; i <= n; i++) rank[o[i]] = i }
  {
    split($1, a, "/"); split($2, b, "/")
    if ((b[1] in rank) && rank[b[1]] > rank[a[1]]) print $1 " " $2
  }' <<<"$found" | sort -u)

listed=$(sed -e 's/#.*//' -e 's/[[:space:]]\+/ /g' -e 's/^ //' -e 's/ $//' "$allowed" | grep -v '^$' | sort -u)

status=0
while read -r line; do
  [ -n "$line" ] || continue
  echo "upward include not on $allowed: ${line% *} includes ${line#* }"
  status=1
done < <(comm -23 <(echo "$upward") <(echo "$listed"))
while read -r line; do
  [ -n "$line" ] || continue
  echo "$allowed lists an include that is gone: $line"
  status=1
done < <(comm -13 <(echo "$upward") <(echo "$listed"))
[ $status -eq 0 ] && echo "layers: $(echo "$upward" | grep -c . || true) upward includes, all listed"
exit $status
