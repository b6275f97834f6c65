#!/bin/sh
# Builds the web site with the "web" preset into FOLDER (the native build's web/ folder), for
# the web tests; FOLDER/site is the site.
#   build_web.sh FOLDER
cd "$(dirname "$0")/../.." || exit 1
if ! command -v emcc >/dev/null 2>&1; then
  echo "skipped: emcc is not installed (Debian package emscripten; ./setup.sh test installs it)"
  [ "${CI:-}" = true ] && exit 1
  exit 77
fi
# A build outside the preset's folder is built without its build preset, so its environment
# (Debian's emscripten finds its node modules through NODE_PATH) is given here.
export NODE_PATH="${NODE_PATH:-/usr/share/nodejs}"
cmake --preset web -B "$1" -DBUILD_TESTING=OFF && cmake --build "$1" -j 6
