#!/usr/bin/env bash
# Generates sqlite3.c, sqlite3.h and sqlite3ext.h from Debian's sqlite3 source
# package into the directory given, unless they are there already.
set -euo pipefail
dest=${1:?usage: fetch-sqlite-amalgamation.sh DIR}
[ -f "$dest/sqlite3.c" ] && exit 0

work=$(mktemp -d "${TMPDIR:-/tmp}/qel-sqlite.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
# apt-get source needs the deb-src entry that scripts/setup.sh adds.
apt-get source -qq sqlite3 >/dev/null 2>apt.err || { cat apt.err >&2; exit 1; }
src=$(find . -maxdepth 1 -type d -name 'sqlite3-*' | head -n 1)
[ -n "$src" ] || { echo "fetch-sqlite-amalgamation: no sqlite3 source tree" >&2; exit 1; }
mkdir bld
cd bld
"../$src/configure" --quiet >configure.log 2>&1 || { cat configure.log >&2; exit 1; }
make -s sqlite3.c >make.log 2>&1 || { cat make.log >&2; exit 1; }
mkdir -p "$dest.tmp"
cp sqlite3.c sqlite3.h sqlite3ext.h "$dest.tmp/"
rm -rf "$dest"
mv "$dest.tmp" "$dest"
echo "SQLite amalgamation ready in $dest"
