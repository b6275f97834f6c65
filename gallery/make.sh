#!/bin/sh
# Makes the README's moving pictures again: each toy run headless from its script here,
# recorded as a GIF beside it. A recording that shows the same frames for the same times as
# the one committed is left as it is (build/tools/gif_same compares them), so an unchanged
# toy leaves the tree unchanged. Needs the toys and the tools built (./setup.sh).
#   gallery/make.sh [build folder]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for toy in tramol tramol4 tramol5; do
  TRAMOL_VIDEO=headless TRAMOL_INPUT="$here/$toy.txt" TRAMOL_RECORD="$work/$toy.gif" "$build/$toy"
  if [ -f "$here/$toy.gif" ] && "$build/tools/gif_same" "$work/$toy.gif" "$here/$toy.gif"; then
    echo "$here/$toy.gif: unchanged"
  else
    mv "$work/$toy.gif" "$here/$toy.gif"
    echo "$here/$toy.gif: $(wc -c < "$here/$toy.gif") bytes"
  fi
done
