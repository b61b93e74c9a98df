#!/usr/bin/env bash
# Installs everything the build and the test suites need on a Debian 12 machine.
# Idempotent: a second run installs nothing and returns quickly.
set -euo pipefail

packages=(
  cmake ninja-build g++ make pkg-config
  g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix mingw-w64-tools binutils-mingw-w64
  wine wine64 wine32:i386 libwine-dev
  libsqlite3-dev googletest libgtest-dev libgmock-dev libbenchmark-dev
  libedit-dev tmux
  unixodbc unixodbc-dev libsqliteodbc
  clang libclang-rt-14-dev valgrind
  dpkg-dev tcl
  zip unzip wixl
  libssl-dev
)

have_all() {
  local p
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || return 1
  done
}

if have_all; then
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "setup: packages are missing and installing them needs root; run 'sudo make setup'" >&2
  exit 1
fi

export DEBIAN_FRONTEND=noninteractive

if ! dpkg --print-foreign-architectures | grep -qx i386; then
  dpkg --add-architecture i386
fi

# Source entries are only needed so that `apt-get source sqlite3` works.
src_list=/etc/apt/sources.list.d/qelasa-src.sources
if [ ! -f "$src_list" ]; then
  cat >"$src_list" <<'SRC'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
fi

apt-get update -q
apt-get install -y -q --no-install-recommends "${packages[@]}"
