#!/usr/bin/env bash
# Runs the demo natively and, under Wine, as a 32- and a 64-bit Windows program.
set -euo pipefail
cd "$(dirname "$0")/.."
echo "== Linux =="
build/linux/demo/qel_foundation_demo "$@"
for bits in 32 64; do
  tree=build/win$bits
  echo
  echo "== Windows, $bits-bit, under Wine =="
  scripts/wine-prefix.sh start "$PWD/$tree/wineprefix"
  status=0
  WINEPREFIX=$PWD/$tree/wineprefix scripts/wine-run.sh "$tree/demo/qel_foundation_demo.exe" "$@" \
    | tr -d '\r' || status=$?
  scripts/wine-prefix.sh stop "$PWD/$tree/wineprefix"
  [ "$status" -eq 0 ] || exit "$status"
done
