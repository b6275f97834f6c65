#!/bin/bash
# Whole-process figures of the toys beside the goals of the performance table:
# headless frames per second, frame files, the window under Xvfb, the terminal, time to the
# first frame, and the benchmark figures the table names (net, chain, PNG).
#
#   bench/measure.sh [build dir]        (default: build; needs the toys, bench/ and tests/)
#
# Environment: SECONDS_HEADLESS (emulated seconds of the headless drag, default 1000),
# SECONDS_LIVE (real seconds of the window and terminal runs, default 10), RUNS (headless
# runs of each toy, the best counts; default 3). The machine may be shared: figures of one
# run are compared with each other, and each headless figure is the best of RUNS.
set -u
cd "$(dirname "$0")/.."
build=${1:-build}
headless_s=${SECONDS_HEADLESS:-1000}
live_s=${SECONDS_LIVE:-10}
runs=${RUNS:-3}
for f in tramol tramol4 tramol5 bench/toys_bench bench/pc_bench tests/terminal_bytes; do
    [ -x "$build/$f" ] || { echo "measure.sh: $build/$f is missing: build first (cmake --build $build)" >&2; exit 2; }
done
build=$(cd "$build" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

now_us() { echo $(( $(date +%s%N) / 1000 )); }
ticks=$(getconf CLK_TCK)

# The drag of the benchmarks: the pointer jumps between (30, y) and (500, y) every 250 ms.
drag_script() {  # seconds, start key (1 for tramol4)
    awk -v s="$1" -v k="$2" 'BEGIN {
        if (k) print "0 key"
        for (ms = 0; ms < s * 1000; ms += 250) printf "%d mouse %d %d\n", ms, (int(ms / 250) % 2 ? 500 : 30), (int(ms / 250) % 3) * 100 + 20
        printf "%d key\n", s * 1000 }'
}

# Best wall time in us of RUNS headless runs: toy, script, frames dir or "".
best_run() {
    local best=
    for _ in $(seq "$runs"); do
        [ -n "$3" ] && rm -rf "$3"
        local a b
        a=$(now_us)
        if [ -n "$3" ]; then
            TRAMOL_VIDEO=headless TRAMOL_INPUT="$2" TRAMOL_FRAMES="$3" "$build/$1" > /dev/null 2>&1
        else
            TRAMOL_VIDEO=headless TRAMOL_INPUT="$2" "$build/$1" > /dev/null 2>&1
        fi
        b=$(now_us)
        local t=$((b - a))
        if [ -z "$best" ] || [ "$t" -lt "$best" ]; then best=$t; fi
    done
    echo "$best"
}

declare -A fig
echo "measuring headless runs ($headless_s s of emulated drag, best of $runs)..." >&2
frames=$((headless_s * 70))
for toy in tramol tramol4 tramol5; do
    key=0; [ "$toy" = tramol4 ] && key=1
    drag_script "$headless_s" "$key" > "$work/$toy.txt"
    t=$(best_run "$toy" "$work/$toy.txt" "")
    fig[headless_$toy]=$(awk -v f="$frames" -v t="$t" 'BEGIN { printf "%.0f", f / (t / 1e6) }')
done

echo "measuring frame files (tramol5, 10 s of drag)..." >&2
drag_script 10 0 > "$work/files.txt"
t=$(best_run tramol5 "$work/files.txt" "$work/frames")
n=$(ls "$work/frames" | wc -l)
fig[files]=$(awk -v n="$n" -v t="$t" 'BEGIN { printf "%.2f", t / 1000 / n }')
fig[files_n]=$n
fig[files_kb]=$(du -sk "$work/frames" | awk -v n="$n" '{ printf "%.1f", $1 / n }')

echo "measuring time to the first frame..." >&2
printf '0 mouse 20 20\n5 key\n' > "$work/first.txt"
for toy in tramol tramol5; do
    fig[first_$toy]=$(awk -v t="$(best_run "$toy" "$work/first.txt" "$work/first")" 'BEGIN { printf "%.1f", t / 1000 }')
done
printf '0 key\n0 key\n' > "$work/first4.txt"  # tramol4 draws its landscape on both pages first
fig[first_tramol4]=$(awk -v t="$(best_run tramol4 "$work/first4.txt" "$work/first")" 'BEGIN { printf "%.1f", t / 1000 }')

# CPU ticks (user + system) of a process so far.
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat" 2>/dev/null || echo 0; }

# The window: a toy dragged in circles for SECONDS_LIVE on Xvfb; CPU of toy and X server
# per refresh. Arguments: screen size, then "size W H" or "fullscreen". One xdotool process
# moves the pointer all the while: a process for each move would make the X server set up
# a connection 50 times a second (about 0.2 ms of its CPU a refresh, with nothing drawn).
window_cpu() {
    local screen=$1 mode=$2
    Xvfb -displayfd 3 -screen 0 "${screen}x24" -nolisten tcp 3> "$work/display" 2> "$work/xvfb.log" &
    local xvfb=$!
    for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
    local display=":$(head -n1 "$work/display")"
    DISPLAY=$display TRAMOL_VIDEO=window "$build/tramol5" 2> "$work/toy.log" &
    local toy=$! wid=
    for _ in $(seq 50); do
        wid=$(DISPLAY=$display xdotool search --onlyvisible --name '^tramol5$' 2> /dev/null | head -n1)
        [ -n "$wid" ] && break
        sleep 0.1
    done
    if [ -z "$wid" ]; then
        echo "failed"
    else
        local geometry note=
        if [ "$mode" = fullscreen ]; then
            DISPLAY=$display xdotool windowfocus --sync "$wid"
            DISPLAY=$display xdotool key F11
            sleep 1
            geometry=$(DISPLAY=$display xdotool getwindowgeometry "$wid" | awk '/Geometry/ { print $2 }')
            if [ "$geometry" != "$screen" ]; then  # no window manager to make it fullscreen
                DISPLAY=$display xdotool windowsize --sync "$wid" "${screen%x*}" "${screen#*x}"
                note=", sized to the screen"
            fi
        else
            DISPLAY=$display xdotool windowsize --sync "$wid" "$3" "$4"
        fi
        sleep 1
        geometry=$(DISPLAY=$display xdotool getwindowgeometry "$wid" | awk '/Geometry/ { print $2 }')
        local moves
        moves=$(awk -v n=$((live_s * 50)) -v w="$wid" 'BEGIN {
            for (i = 1; i <= n; i++) printf "mousemove --window %s %d %d sleep 0.02 ", w, 600 + 400 * cos(i / 10), 500 + 300 * sin(i / 10) }')
        local c0 x0 t0
        c0=$(cpu_ticks "$toy")
        x0=$(cpu_ticks "$xvfb")
        t0=$(now_us)
        # shellcheck disable=SC2086  # the moves are xdotool's words
        DISPLAY=$display xdotool $moves
        local c1 x1 t1
        c1=$(cpu_ticks "$toy")
        x1=$(cpu_ticks "$xvfb")
        t1=$(now_us)
        awk -v t=$((c1 - c0 + x1 - x0)) -v hz="$ticks" -v us=$((t1 - t0)) -v g="$geometry" \
            -v note="$note" 'BEGIN { printf "%.2f ms (window %s%s)", t / hz * 1000 / (us / 1e6 * 70), g, note }'
    fi
    kill "$toy" 2> /dev/null
    wait "$toy" 2> /dev/null
    kill "$xvfb" 2> /dev/null
    wait "$xvfb" 2> /dev/null
}

if command -v Xvfb > /dev/null && command -v xdotool > /dev/null; then
    echo "measuring the window under Xvfb (${live_s} s each)..." >&2
    fig[window]=$(window_cpu 1920x1200 size 1600 1200)
    fig[window_full]=$(window_cpu 1920x1080 fullscreen)
else
    fig[window]="not measured: needs Xvfb and xdotool"
    fig[window_full]=${fig[window]}
fi

echo "measuring the terminal (${live_s} s each)..." >&2
term=$("$build/tests/terminal_bytes" "$build/tramol5" --seconds "$live_s" --columns 160 --rows 60)
fig[term_bytes]=$(echo "$term" | sed -n 's/.*per refresh \([0-9]*\).*/\1/p')
fig[term_cpu]=$(echo "$term" | sed -n 's/CPU of the toy: \([0-9.]*\) ms.*/\1/p')
# A still picture: tramol4's landscape, waiting for its first key.
still=$("$build/tests/terminal_bytes" "$build/tramol4" --seconds 3 --still --columns 160 --rows 60)
fig[term_still]=$(echo "$still" | sed -n 's/later frames sent: \([0-9]*\); bytes each: mean \([0-9]*\).*/\1 frames after the first, \2 B each/p')
[ -n "${fig[term_still]}" ] || fig[term_still]="no frame after the first"
# In pixels, 640 x 480 in a terminal of 100 x 40 cells of 9 x 18 pixels, the same circle on the page.
for picture in sixel kitty; do
    run=$("$build/tests/terminal_bytes" "$build/tramol5" --seconds "$live_s" --columns 100 --rows 40 --picture $picture)
    fig[${picture}_bytes]=$(echo "$run" | sed -n 's/.*bytes each: mean \([0-9]*\).*/\1/p')
    fig[${picture}_cpu]=$(echo "$run" | sed -n 's/CPU of the toy: \([0-9.]*\) ms.*/\1/p')
    still=$("$build/tests/terminal_bytes" "$build/tramol4" --seconds 3 --still --columns 100 --rows 40 --picture $picture)
    fig[${picture}_still]=$(echo "$still" | sed -n 's/later frames sent: \([0-9]*\);.*/\1 frames after the first/p')
done
pixel_frames=$("$build/bench/pc_bench" --benchmark_filter='BM_TerminalPixelFrame/motion:2' 2> /dev/null |
    awk '$1 ~ /BM_TerminalPixelFrame/ { printf "%s%s %s %s (%s)", sep, $(NF-1), $2, $3, $(NF-2); sep = ", " }')

echo "running the benchmarks..." >&2
bench=$("$build/bench/toys_bench" --benchmark_filter='BM_(Net|Chain)Frame' --benchmark_repetitions=5 \
    --benchmark_report_aggregates_only=true 2> /dev/null)
median() { echo "$bench" | awk -v n="$1_median" '$1 == n { print $2 " " $3 }'; }
fig[net]=$(median BM_NetFrame)
fig[net_straight]=$(median BM_NetFrameStraight)
fig[chain]=$(median BM_ChainFrame)
png=$("$build/bench/pc_bench" --benchmark_filter=BM_PngFrame 2> /dev/null | awk '$1 == "BM_PngFrame" { print $2 " " $3 }')
net_ratio=$(awk -v a="${fig[net]% *}" -v b="${fig[net_straight]% *}" 'BEGIN { printf "%.2f", a / b }')
net_scaled=$(awk -v r="$net_ratio" 'BEGIN { printf "%.1f", r * 28.7 }')

cat << EOF

| figure | measured | goal |
| --- | --- | --- |
| one \`tramol5\` frame of the net model (\`BM_NetFrame\`) | ${fig[net]} (step written straight, same run: ${fig[net_straight]}; ratio $net_ratio, i.e. $net_scaled µs where the straight step takes the issue's 28.7 µs) | ≤ 1.3 × the interleaved floor (≈ 12 µs, ratio ≤ 0.42) |
| one chain frame (\`BM_ChainFrame\`) | ${fig[chain]} | ≤ 0.5 µs |
| headless \`tramol5\`, no files | ${fig[headless_tramol5]} frames/s | ≥ 40 000 frames/s |
| headless \`tramol\`, \`tramol4\`, no files | ${fig[headless_tramol]} and ${fig[headless_tramol4]} frames/s | ≥ 300 000 frames/s |
| headless with frame files (\`tramol5\`) | ${fig[files]} ms a frame (${fig[files_n]} files, ${fig[files_kb]} KB each; one PNG alone: $png) | ≤ 0.4 ms a frame |
| window, CPU a frame (toy + X server) under Xvfb | ${fig[window]}; fullscreen: ${fig[window_full]} | ≤ 0.5 ms, and ≤ 1 ms fullscreen at 1920 × 1080 |
| terminal | ${fig[term_bytes]} B a net frame at 160 × 60, ${fig[term_cpu]} ms CPU a frame; a still picture (3 s): ${fig[term_still]} | ≤ 1 KB, a still picture sends nothing, ≤ 0.5 ms CPU a frame |
| terminal in pixels, 640 × 480 (sixel; kitty) | ${fig[sixel_bytes]} and ${fig[kitty_bytes]} B a net frame, ${fig[sixel_cpu]} and ${fig[kitty_cpu]} ms CPU a frame; a still picture (3 s): ${fig[sixel_still]}, ${fig[kitty_still]}; one encoding of the benchmarks' net frame: $pixel_frames | ≤ 1 500 B and ≤ 0.3 ms a frame, a still picture sends nothing |
| time to the first frame (headless, with its file) | tramol ${fig[first_tramol]} ms, tramol4 ${fig[first_tramol4]} ms (landscape on both pages), tramol5 ${fig[first_tramol5]} ms | (no goal) |

Headless: $frames frames of a $headless_s s drag per toy, frames / wall time of the whole process (start-up included), best of $runs.
EOF
