#!/bin/sh
# Makes the toys' icons (data/icons/hicolor/<size>/apps/<toy>.png) from their own pictures:
# each toy runs headless from a short script, and one frame of the run is cropped and scaled
# to the usual sizes. Run it again after changing a toy's picture, and commit the icons.
#   tools/make_icons.sh [build directory]     (default: build)
set -eu
cd "$(dirname "$0")/.."
build=${1:-build}
cmake --build "$build" --target tramol tramol4 tramol5 icon_from_frame
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# icon TOY SCRIPT FRAME X Y W H: frame FRAME of the run, its rectangle (X, Y, W, H).
icon() {
  toy=$1 script=$2 frame=$3
  shift 3
  printf "%b" "$script" > "$work/$toy.txt"
  TRAMOL_VIDEO=headless TRAMOL_INPUT="$work/$toy.txt" TRAMOL_FRAMES="$work/$toy" TRAMOL_MOUSE='' "$build/$toy"
  for size in 16 22 24 32 48 64 128 256; do
    dir=data/icons/hicolor/${size}x${size}/apps
    mkdir -p "$dir"
    "$build/tools/icon_from_frame" "$work/$toy/$frame.png" "$@" "$size" "$dir/$toy.png"
  done
}

# The chain sagging between the mouse and its fixed point.
icon tramol '10 mouse 200 80\n5000 key\n' 000340 190 70 120 88
# The chain hanging into a valley of the landscape.
icon tramol4 '0 key\n10 mouse 470 130\n5000 key\n' 000340 390 140 160 117
# The net hanging from its pinned corners, its free corner pulled down.
icon tramol5 '10 mouse 20 250\n1500 mouse 60 300\n5000 key\n' 000340 65 119 250 182
