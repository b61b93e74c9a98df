#!/usr/bin/env bash
# wine-script.sh 32|64 LAST-WORDS SCRIPT [ARGS...] — runs a script in the real
# script host of that bitness (in the prefix named by WINEPREFIX) and succeeds
# only when the script printed LAST-WORDS: Wine's cscript exits 0 even when a
# script dies of a runtime error, so the exit status alone proves nothing.
set -uo pipefail
: "${WINEPREFIX:?wine-script.sh: WINEPREFIX is not set}"
export WINEDEBUG=${WINEDEBUG:--all}
bits=${1:?usage: wine-script.sh 32|64 LAST-WORDS SCRIPT [ARGS...]}
last_words=${2:?usage: wine-script.sh 32|64 LAST-WORDS SCRIPT [ARGS...]}
shift 2
case $bits in
  32) loader=/usr/bin/wine; host='c:\windows\syswow64\cscript.exe' ;;
  64) loader=/usr/lib/wine/wine64; host='c:\windows\system32\cscript.exe' ;;
  *) echo "wine-script.sh: bitness must be 32 or 64" >&2; exit 2 ;;
esac
out=$(mktemp)
trap 'rm -f "$out"' EXIT
"$loader" "$host" //nologo "$@" 2>&1 | tr -d '\r' | tee "$out"
status=${PIPESTATUS[0]}
if ! grep -qF -- "$last_words" "$out"; then
  echo "wine-script.sh: the script ended without printing '$last_words' (status $status)" >&2
  exit 1
fi
exit "$status"
