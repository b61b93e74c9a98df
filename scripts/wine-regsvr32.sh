#!/usr/bin/env bash
# wine-regsvr32.sh 32|64 [/u] DLL — (un)registers an in-process server with the
# regsvr32 of the given bitness, silently, in the prefix named by WINEPREFIX.
set -euo pipefail
: "${WINEPREFIX:?wine-regsvr32.sh: WINEPREFIX is not set}"
export WINEDEBUG=${WINEDEBUG:--all}
bits=${1:?usage: wine-regsvr32.sh 32|64 [/u] DLL}
shift
case $bits in
  32) exec /usr/bin/wine 'c:\windows\syswow64\regsvr32.exe' /s "$@" ;;
  64) exec /usr/lib/wine/wine64 'c:\windows\system32\regsvr32.exe' /s "$@" ;;
  *) echo "wine-regsvr32.sh: bitness must be 32 or 64" >&2; exit 2 ;;
esac
