#!/usr/bin/env bash
# Makes sure the tools and libraries the build needs are on this machine: installs what is
# missing with apt-get when it can (as root on Debian or Ubuntu), or says what to install.
# `bootstrap.sh --package` adds what building and checking the Debian package needs,
# `bootstrap.sh --format` the formatter of the format check.
set -euo pipefail

missing=()
need() {  # need PACKAGE TEST...
  local package=$1
  shift
  "$@" >/dev/null 2>&1 || missing+=("$package")
}
need cmake command -v cmake
need g++ command -v g++
need ninja-build command -v ninja
need libncurses-dev test -e /usr/include/ncursesw/curses.h -o -e /usr/include/ncurses.h
need libgtest-dev test -e /usr/include/gtest/gtest.h
need tmux command -v tmux
need libsqlite3-dev test -e /usr/include/sqlite3.h
need libfmt-dev test -e /usr/include/fmt/format.h
need libarchive-dev test -e /usr/include/archive.h
need libxlsxwriter-dev test -e /usr/include/xlsxwriter.h
need libuchardet-dev test -e /usr/include/uchardet/uchardet.h
need pkg-config command -v pkg-config
# The pgsql format's direct load links libpq (found through pkg-config); its tests start a
# throwaway PostgreSQL cluster and load scripts with psql.
need libpq-dev test -e /usr/include/postgresql/libpq-fe.h
need postgresql sh -c 'ls /usr/lib/postgresql/*/bin/initdb && command -v psql'
# Tests read the outputs back with the standard CSV and JSON parsers, the sqlite3 shell and
# openpyxl (workbooks).
need python3 command -v python3
need python3-openpyxl test -e /usr/lib/python3/dist-packages/openpyxl/__init__.py
# The independent check of every decoded value reads the tables with dbfread.
need python3-dbfread test -e /usr/lib/python3/dist-packages/dbfread/__init__.py
need sqlite3 command -v sqlite3
# The archive benchmark compares against unzip -p; the modules test reads a workbook with it.
need unzip command -v unzip
# Tests make encrypted archives with zip.
need zip command -v zip
if [ "${1:-}" = "--format" ]; then
  need clang-format command -v clang-format
fi
if [ "${1:-}" = "--package" ]; then
  need dpkg-dev command -v dpkg-shlibdeps
  need file command -v file
  need lintian command -v lintian
  need zsh command -v zsh
fi

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi
if [ "$(id -u)" -eq 0 ] && command -v apt-get >/dev/null 2>&1; then
  echo "Installing: ${missing[*]}" >&2
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq >&2
  apt-get install -y -qq "${missing[@]}" >&2
else
  echo "KORVELIN needs these packages, which are not installed: ${missing[*]}" >&2
  echo "On Debian or Ubuntu: sudo apt-get install ${missing[*]}" >&2
  exit 1
fi
