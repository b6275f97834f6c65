#!/bin/sh
# Installs what the build needs (and, with "test", what the tests need) from Debian's
# packages, then configures and builds everything into build/.
#   ./setup.sh        build the toys
#   ./setup.sh test   also install the test tools (Xvfb, xdotool, tmux, clang and libFuzzer)
set -eu
cd "$(dirname "$0")"

packages="cmake g++ make pkg-config libpng-dev libgtest-dev libbenchmark-dev libsdl2-dev"
if [ "${1:-}" = test ]; then
  packages="$packages xvfb xdotool libx11-dev tmux clang-14 libfuzzer-14-dev"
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

cmake -B build -S . -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$(nproc)"
