#!/usr/bin/env bash
# Installs what building, running and testing need on a Debian machine (only what is missing).
set -eu
pkgs="g++ cmake make pkg-config libncurses-dev libexpat1-dev libxslt1-dev libgtest-dev googletest
libbenchmark-dev clang-format tmux libxml2-utils xsltproc clang libclang-rt-14-dev chromium man-db dpkg-dev file
libsqlite3-dev libpq-dev libsodium-dev postgresql"
if [ "${1:-}" = "--run-only" ]; then
  pkgs="g++ cmake make pkg-config libncurses-dev libexpat1-dev libxslt1-dev libgtest-dev googletest xdg-utils
libsqlite3-dev libpq-dev libsodium-dev"
elif [ "${1:-}" = "--package" ]; then
  # What tools/deb.sh needs to build the Debian package.
  pkgs="g++ cmake make pkg-config libncurses-dev libexpat1-dev libxslt1-dev dpkg-dev file
libsqlite3-dev libpq-dev libsodium-dev"
fi
missing=""
for p in $pkgs; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO=sudo
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq $missing
