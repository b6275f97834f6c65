#!/bin/sh
# Installs what the build needs (and, with "test", what the tests need) from Debian's
# packages, then configures and builds everything into build/.
#   ./setup.sh        build the toys
#   ./setup.sh test   also install the test tools (Xvfb, xdotool, tmux; xterm, kitty, sway, foot
#                     and grim; the validators of the manual page, desktop entries and
#                     metadata, the Debian packaging tools;
#                     clang and libFuzzer; for the web build emscripten, node and Chromium,
#                     and puppeteer-core from npm)
set -eu
cd "$(dirname "$0")"

packages="cmake g++ make pkg-config libpng-dev libgif-dev libgtest-dev libbenchmark-dev libsdl2-dev"
if [ "${1:-}" = test ]; then
  packages="$packages xvfb xdotool libx11-dev tmux man-db groff-base desktop-file-utils appstream dpkg-dev lintian"
  # The terminals that draw pixels, for the terminal graphics tests.
  packages="$packages xterm kitty fonts-dejavu-core libgl1-mesa-dri sway foot grim"
  packages="$packages clang-14 libfuzzer-14-dev emscripten nodejs chromium"
  # Debian's npm, unless a node of its own already brought one (and would conflict with it).
  command -v npm >/dev/null 2>&1 || packages="$packages npm"
fi

missing=""
for p in $packages; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo apt-get update
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends $missing
fi

if [ "${1:-}" = test ]; then
  (cd web/tests && npm ci --no-audit --no-fund)  # the browser test's puppeteer-core, as locked
fi

cmake -B build -S . -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$(nproc)"
