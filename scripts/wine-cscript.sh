#!/usr/bin/env bash
# wine-cscript.sh 32|64 SCRIPT [ARGS...] — runs a script suite in the script host
# of the given bitness. Wine's cscript exits 0 even when a script dies of a
# runtime error, so a suite must end by printing "N passed, M failed" and quit
# with M; a run without that line, or with M > 0, fails here.
set -uo pipefail
: "${WINEPREFIX:?wine-cscript.sh: WINEPREFIX is not set}"
export WINEDEBUG=${WINEDEBUG:--all}
bits=${1:?usage: wine-cscript.sh 32|64 SCRIPT [ARGS...]}
shift
case $bits in
  32) loader=/usr/bin/wine; host='c:\windows\syswow64\cscript.exe' ;;
  64) loader=/usr/lib/wine/wine64; host='c:\windows\system32\cscript.exe' ;;
  *) echo "wine-cscript.sh: bitness must be 32 or 64" >&2; exit 2 ;;
esac
out=$(mktemp)
trap 'rm -f "$out"' EXIT
"$loader" "$host" //nologo "$@" 2>&1 | tr -d '\r' | tee "$out"
status=${PIPESTATUS[0]}
summary=$(grep -E '^[0-9]+ passed, [0-9]+ failed$' "$out" | tail -n 1)
if [ -z "$summary" ]; then
  echo "wine-cscript.sh: the script ended without its 'N passed, M failed' line (status $status)" >&2
  exit 1
fi
failed=$(sed -E 's/^[0-9]+ passed, ([0-9]+) failed$/\1/' <<<"$summary")
if [ "$failed" -ne 0 ] || [ "$status" -ne 0 ]; then
  exit 1
fi
exit 0
