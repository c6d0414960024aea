#!/usr/bin/env bash
# The baker on the crafted glTF files of its tests (gltf_fuzz's kept seeds)
# under valgrind, where valgrind is installed: no read past or outside a
# block and no use of unset bytes, by the check or by the importer (a
# system library no sanitizer sees). Two bakes at a time.
# Usage: bake_valgrind_test.sh SOURCE_ROOT BAKE
set -uo pipefail
src=$1
bake=$2
if ! command -v valgrind >/dev/null; then
  echo "valgrind is not installed: skipped"
  exit 0
fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# What it starts keeps to folders of its own, never the user's.
export XDG_DATA_HOME="$tmp/data" XDG_CONFIG_HOME="$tmp/config"
seeds="cubic_rotation_one_value cubic_translation_one_value linear_outputs_short rotation_vec3 key_times_u16
uv_u8_normalized uv_u16_normalized weights_u8_normalized weights_u16_normalized good_cubic_three_values
good_animated_glb good_triangle"
one() {
  local seed=$1 dir=$tmp/$1 file=m.gltf
  mkdir -p "$dir/src"
  [ "$(head -c 1 "$src/tests/fuzz/corpus/gltf/$seed" | od -An -tu1 | tr -d ' ')" = 1 ] && file=m.glb
  tail -c +2 "$src/tests/fuzz/corpus/gltf/$seed" >"$dir/src/$file"
  printf 'dataset set.wii\n  mesh m %s\n' "$file" >"$dir/src/manifest"
  # The baker's own operator new lies on malloc: its frees are no fault.
  valgrind -q --error-exitcode=99 --leak-check=no --show-mismatched-frees=no "$bake" disc "$dir/src" "$dir/out" \
    >"$dir/log" 2>&1
  local status=$?
  if [ "$status" -eq 99 ] || grep -q "^==[0-9]*==" "$dir/log"; then
    echo "FAIL: $seed: valgrind found an error"
    head -n 60 "$dir/log" | sed 's/^/  /'
    return 1
  fi
  echo "ok: $seed (exit $status)"
}
export -f one
export src bake tmp
echo "$seeds" | tr ' ' '\n' | grep . | xargs -P 2 -I{} bash -c 'one {}'
