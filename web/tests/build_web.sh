#!/bin/sh
# Builds the web site (build-web/site) with the "web" preset, for the web tests.
cd "$(dirname "$0")/../.." || exit 1
if ! command -v emcc >/dev/null 2>&1; then
  echo "skipped: emcc is not installed (Debian package emscripten; ./setup.sh test installs it)"
  [ "${CI:-}" = true ] && exit 1
  exit 77
fi
exec cmake --workflow --preset web
