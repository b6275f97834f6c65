#!/bin/sh
# Installs what the build needs (and, with "test", what the tests need) from Debian's
# packages, then configures and builds everything into build/ (the "default" preset). It
# installs packages as root directly, or through sudo when run as a user.
#   ./setup.sh           build the toys
#   ./setup.sh test      also install the test tools (Xvfb, xdotool, tmux; sway, grim and
#                        weston for the Wayland tests; xterm, kitty and foot for the
#                        terminal's pictures; strace; the validators of
#                        the manual page, desktop entries and metadata, the Debian packaging
#                        tools; clang, libFuzzer and clang-format; for the web build
#                        emscripten, node and Chromium, and puppeteer-core from npm)
#   ./setup.sh package   build the toys, then their Debian package (build/tramol_*.deb), and
#                        install it
set -eu
cd "$(dirname "$0")"
mode=${1:-}

packages="cmake g++ make pkg-config libpng-dev libgif-dev libgtest-dev libbenchmark-dev libsdl2-dev"
# The window's own buffers on Wayland, and the decorations libdecor draws where the compositor
# draws none (Debian only recommends its plugin).
packages="$packages libwayland-dev libdecor-0-plugin-1-cairo"
if [ "$mode" = test ]; then
  packages="$packages xvfb xdotool libx11-dev sway grim weston libxkbcommon-dev tmux strace man-db groff-base desktop-file-utils appstream dpkg-dev lintian"
  # The terminals that draw pixels, for the terminal graphics tests.
  packages="$packages xterm kitty fonts-dejavu-core libgl1-mesa-dri foot"
  packages="$packages clang-14 libfuzzer-14-dev clang-format-14 emscripten nodejs chromium"
  # Debian's npm, unless a node of its own already brought one (and would conflict with it).
  command -v npm >/dev/null 2>&1 || packages="$packages npm"
fi
[ "$mode" = package ] && packages="$packages dpkg-dev"  # dpkg-shlibdeps finds the package's dependencies

as_root=""
[ "$(id -u)" -eq 0 ] || as_root=sudo
missing=""
for p in $packages; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
  $as_root apt-get update
  DEBIAN_FRONTEND=noninteractive $as_root apt-get install -y --no-install-recommends $missing
fi

if [ "$mode" = test ]; then
  (cd web/tests && npm ci --no-audit --no-fund)  # the browser test's puppeteer-core, as locked
fi

cmake --preset default
cmake --build --preset default -j "$(nproc)"

if [ "$mode" = package ]; then
  (cd build && cpack -G DEB)
  $as_root apt-get install -y "$(ls build/tramol_*.deb | tail -n 1 | sed 's|^|./|')"
fi
