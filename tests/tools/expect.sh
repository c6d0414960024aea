# Sourced by the fixture tests of the project's check scripts.
# expect STATUS WHAT TEXT COMMAND...: COMMAND exits with STATUS and (when TEXT
# is not empty) prints TEXT; counts a miss in $failures.
failures=0
expect() {
  local want=$1 what=$2 text=$3 out got
  shift 3
  out=$("$@" 2>&1)
  got=$?
  if [ "$got" -ne "$want" ] || { [ -n "$text" ] && ! grep -qF -- "$text" <<<"$out"; }; then
    echo "FAIL: $what: exit $got, expected $want${text:+ and \"$text\"}"
    echo "$out" | sed 's/^/  /'
    failures=$((failures + 1))
  else
    echo "ok: $what"
  fi
}
