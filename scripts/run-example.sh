#!/usr/bin/env bash
# run-example.sh 32|64 NAME [BUILD-TREE] — runs one example against a fresh
# sample database and checks what it did. NAME: demo, export-csv, report,
# nightly-backup, store-file. BUILD-TREE: the Windows build of that bitness
# (default build/win32 or build/win64).
# Under CTest, WINEPREFIX names the build tree's prefix, where the server and
# the connector are registered already; run by hand (make example-NAME) it uses
# the demo's private prefix, build/demo/wineprefix, and registers them there.
set -euo pipefail
cd "$(dirname "$0")/.."
bits=${1:?usage: run-example.sh 32|64 NAME [BUILD-TREE]}
name=${2:?usage: run-example.sh 32|64 NAME [BUILD-TREE]}
tree=$(realpath "${3:-build/win$bits}")
windows_path() { echo "Z:${1//\//\\}"; }
fail() { echo "run-example.sh: $name: $*" >&2; exit 1; }

if [ -z "${WINEPREFIX:-}" ]; then
  export WINEPREFIX=$PWD/build/demo/wineprefix
  scripts/wine-prefix.sh start "$WINEPREFIX"
  trap 'scripts/wine-prefix.sh stop "$WINEPREFIX"' EXIT
  scripts/wine-regsvr32.sh "$bits" "$(windows_path "$tree/automation/qelasa$bits.dll")"
  scripts/wine-regsvr32.sh "$bits" "$(windows_path "$tree/connector/qelevents$bits.dll")"
fi
export WINEDEBUG=-all

work=$tree/examples-work/$name
rm -rf "$work"
mkdir -p "$work"
library=$(windows_path "$tree/dblib")
database=$(windows_path "$work/sample.db")
example() { windows_path "$PWD/examples/$1"; }
run() { scripts/wine-script.sh "$bits" "$@"; }

if [ "$name" != demo ] && [ "$name" != store-file ]; then
  run "Made the sample database" "$(example sample-database.vbs)" "$library" "$database" >/dev/null
fi

case $name in
  demo)
    run "The walk-through is complete" "$(example demo.vbs)" "$library" "$(windows_path "$work")"
    ;;
  export-csv)
    run "Exported 5 rows of customers" "$(example export-csv.vbs)" "$library" "$database" \
      customers "$(windows_path "$work/customers.csv")"
    csv=$(tr -d '\r' <"$work/customers.csv")
    [ "$(head -n 1 <<<"$csv")" = "id,name,city,notes" ] || fail "the header line is wrong"
    grep -qxF '3,Chiara Conti,Lyon,"Prefers ""express"" delivery, mornings"' <<<"$csv" \
      || fail "a value with quotes and a comma is not quoted"
    grep -qxF '2,Bruno Keller,Basel,' <<<"$csv" || fail "NULL is not an empty field"
    [ "$(wc -l <<<"$csv")" -eq 7 ] || fail "expected 7 lines (a header, 5 rows, one holding a line break)"
    ;;
  report)
    out=$(run "customer(s)" "$(example report.vbs)" "$library" "$database" Lyon 2026-11-01 2026-11-30)
    echo "$out"
    grep -qE '^Ada Moreau +2 +200\.50$' <<<"$out" || fail "Ada Moreau's November is wrong"
    grep -qE '^1 customer\(s\) +2 +200\.50$' <<<"$out" || fail "the period does not limit the report"
    ;;
  nightly-backup)
    root=$work/nightly
    mkdir -p "$root/$(date -d '-10 days' +%F)" "$root/$(date -d '-1 days' +%F)" "$root/keep-me"
    run "Backed up 2 file(s)" "$(example nightly-backup.js)" "$library" "$database" \
      "$(windows_path "$root")" 3
    [ -s "$root/$(date +%F)/sample.db" ] || fail "no database file in tonight's folder"
    [ ! -d "$root/$(date -d '-10 days' +%F)" ] || fail "the old backup was not removed"
    [ -d "$root/$(date -d '-1 days' +%F)" ] || fail "a recent backup was removed"
    [ -d "$root/keep-me" ] || fail "a folder that is no backup was removed"
    ;;
  store-file)
    : >"$work/sample.db"
    head -c 100000 /dev/urandom >"$work/scan.bin"
    out=$(scripts/wine-run.sh "$tree/examples/qel_store_file.exe" "$library" "$database" \
      "$(windows_path "$work/scan.bin")" 2>&1 | tr -d '\r') || { echo "$out"; fail "the program failed"; }
    echo "$out"
    grep -qF "(100000 bytes) as document 1; read back 100000 bytes: identical." <<<"$out" \
      || fail "the file did not come back whole"
    ;;
  *)
    fail "no such example (demo, export-csv, report, nightly-backup, store-file)"
    ;;
esac
