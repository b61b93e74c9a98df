#!/usr/bin/env bash
# Runs a Windows program under Wine. The prefix comes from WINEPREFIX (CTest
# sets it to the build tree's private prefix); a program is never run in ~/.wine.
# 64-bit programs go to the 64-bit loader, everything else to /usr/bin/wine.
set -euo pipefail
: "${WINEPREFIX:?wine-run.sh: WINEPREFIX is not set (refusing to use ~/.wine)}"
export WINEDEBUG=${WINEDEBUG:--all}
prog=${1:?usage: wine-run.sh PROGRAM [ARGS...]}
loader=/usr/bin/wine
if [ -f "$prog" ] && [ "$(od -An -j "$(( $(od -An -tu4 -j60 -N4 "$prog") + 4 ))" -N2 -tx2 "$prog" | tr -d ' ')" = "8664" ]; then
  loader=/usr/lib/wine/wine64
fi
exec "$loader" "$@"
