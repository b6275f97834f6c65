#!/bin/sh
# Runs one libFuzzer target from its seed corpus for TRAMOL_FUZZ_SECONDS (default 60).
#   run_fuzzer.sh FUZZER SEEDS WORK
# WORK (in the build folder) gets the new inputs and any input that failed.
set -eu
fuzzer=$1 seeds=$2 work=$3
rm -rf "$work"
mkdir -p "$work/found"
exec "$fuzzer" -max_total_time="${TRAMOL_FUZZ_SECONDS:-60}" -timeout=10 -rss_limit_mb=2048 -max_len=10000 \
  -artifact_prefix="$work/" -print_final_stats=1 "$work/found" "$seeds"
