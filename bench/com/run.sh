#!/usr/bin/env bash
# run.sh PRESET [ROWS] [CALLS] — runs the script benchmarks of a Windows build
# tree (win32 or win64, already built) in VBScript and JScript through the
# real cscript: in a Wine prefix of their own (so that a test run's fixture
# cannot stop it midway), with the server and the empty-call object
# registered for the run only.
set -euo pipefail
preset=${1:?usage: run.sh win32|win64 [ROWS] [CALLS]}
rows=${2:-1000000}
calls=${3:-100000}
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$root/build/$preset
case $preset in
  win32) bits=32 ;;
  win64) bits=64 ;;
  *) echo "run.sh: the preset must be win32 or win64" >&2; exit 2 ;;
esac
winpath() { echo "Z:${1//\//\\}"; }

prefix=$build/bench-wineprefix
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
"$root/scripts/wine-prefix.sh" start "$prefix"
server=$(winpath "$build/automation/qelasa$bits.dll")
empty=$(winpath "$build/bench/com/qelbenchempty$bits.dll")
cleanup() {
  "$root/scripts/wine-regsvr32.sh" "$bits" /u "$empty" || true
  "$root/scripts/wine-regsvr32.sh" "$bits" /u "$server" || true
  "$root/scripts/wine-prefix.sh" stop "$prefix"
}
trap cleanup EXIT
"$root/scripts/wine-regsvr32.sh" "$bits" "$server"
"$root/scripts/wine-regsvr32.sh" "$bits" "$empty"

mkdir -p "$build/bench-com"
database=$(winpath "$build/bench-com/bench.db")
engine=$(winpath "$build/dblib")
status=0
for script in fetch.vbs fetch.js getrows.vbs getrows.js; do
  echo "== $preset $script: $rows rows, $calls calls a column"
  "$root/scripts/wine-cscript.sh" "$bits" "$(winpath "$root/bench/com/$script")" \
    "$engine" "$database" "$rows" "$calls" || status=1
done
echo "== $preset dispatch_split: $calls calls a step"
"$root/scripts/wine-run.sh" "$build/bench/com/dispatch_split.exe" "$engine" "$database" "$calls" \
  || status=1
echo "== $preset getrows_split: $rows rows"
"$root/scripts/wine-run.sh" "$build/bench/com/getrows_split.exe" "$engine" "$database" || status=1
exit $status
