#!/bin/sh
# Makes the README's moving pictures again: each toy run headless from its script here,
# recorded as a GIF beside it. Needs the toys built (./setup.sh).
#   gallery/make.sh [build folder]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
for toy in tramol tramol4 tramol5; do
  TRAMOL_VIDEO=headless TRAMOL_INPUT="$here/$toy.txt" TRAMOL_RECORD="$here/$toy.gif" "$build/$toy"
  echo "$here/$toy.gif: $(wc -c < "$here/$toy.gif") bytes"
done
