#!/usr/bin/env bash
# wine-prefix.sh start|stop|exec PREFIX [command...]
#   start: create the private prefix if needed (skipping the Mono and Gecko
#          installers) and keep one wine server alive for it;
#   stop:  stop that prefix's wine server, and only that one;
#   exec:  run a command with the prefix's environment.
set -euo pipefail
action=${1:?usage: wine-prefix.sh start|stop|exec PREFIX}
prefix=${2:?usage: wine-prefix.sh start|stop|exec PREFIX}
shift 2

export WINEPREFIX=$prefix
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="

case $action in
  start)
    if [ ! -f "$prefix/system.reg" ]; then
      rm -rf "$prefix"
      mkdir -p "$(dirname "$prefix")"
      wineboot -i >"$prefix.boot.log" 2>&1 || { cat "$prefix.boot.log" >&2; exit 1; }
      wineserver -w </dev/null >/dev/null 2>&1
    fi
    # A second persistent server for the same prefix refuses to start (status 2):
    # one is running already, which is what we want.
    wineserver -p </dev/null >/dev/null 2>&1 || [ $? -eq 2 ]
    # Start the prefix's background services now, detached from any pipe: a
    # service started later by a test program would inherit the test's output
    # pipe and keep CTest waiting for it to close.
    /usr/bin/wine cmd /c exit </dev/null >/dev/null 2>&1
    ;;
  stop)
    [ -d "$prefix" ] || exit 0
    wineserver -k 2>/dev/null || true
    wineserver -w 2>/dev/null || true
    ;;
  exec)
    exec "$@"
    ;;
  *)
    echo "wine-prefix.sh: unknown action '$action'" >&2
    exit 2
    ;;
esac
