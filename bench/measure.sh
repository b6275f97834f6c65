#!/bin/bash
# Whole-process figures of the toys beside the goals of the performance table:
# headless frames per second, frame files, the window under Xvfb and on a headless Wayland
# compositor (sway, software rendering), the terminal, time to the first frame, and the
# benchmark figures the table names (net, chain, PNG).
#
#   bench/measure.sh [build dir]        (default: build; needs the toys, bench/ and tests/)
#
# Environment: MEASURE (the parts to measure, of: headless files first window wayland terminal
# benchmarks page; default all), SECONDS_HEADLESS (emulated seconds of the headless drag, default 1000),
# SECONDS_LIVE (real seconds of the window and terminal runs, default 10), RUNS (runs of
# each headless, window and terminal figure, the best counts; default 3). The machine may be
# shared: figures of one run are compared with each other, and each is the best of RUNS,
# taken round by round with the others of its kind.
set -u
cd "$(dirname "$0")/.."
build=${1:-build}
headless_s=${SECONDS_HEADLESS:-1000}
live_s=${SECONDS_LIVE:-10}
runs=${RUNS:-3}
for f in tramol tramol4 tramol5 bench/toys_bench bench/pc_bench bench/terminal_bytes; do
    [ -x "$build/$f" ] || { echo "measure.sh: $build/$f is missing: build first (cmake --build $build)" >&2; exit 2; }
done
build=$(cd "$build" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

now_us() { echo $(( $(date +%s%N) / 1000 )); }

# The drag of the benchmarks: the pointer jumps between (30, y) and (500, y) every 250 ms.
drag_script() {  # seconds, start key (1 for tramol4)
    awk -v s="$1" -v k="$2" 'BEGIN {
        if (k) print "0 key"
        for (ms = 0; ms < s * 1000; ms += 250) printf "%d mouse %d %d\n", ms, (int(ms / 250) % 2 ? 500 : 30), (int(ms / 250) % 3) * 100 + 20
        printf "%d key\n", s * 1000 }'
}

# Wall time in us of one headless run: toy, script, frames dir or "".
timed_run() {
    [ -n "$3" ] && rm -rf "$3"
    local a b
    a=$(now_us)
    if [ -n "$3" ]; then
        TRAMOL_VIDEO=headless TRAMOL_INPUT="$2" TRAMOL_FRAMES="$3" "$build/$1" > /dev/null 2>&1
    else
        TRAMOL_VIDEO=headless TRAMOL_INPUT="$2" "$build/$1" > /dev/null 2>&1
    fi
    b=$(now_us)
    echo $((b - a))
}

# Best wall time in us of RUNS headless runs: toy, script, frames dir or "".
best_run() {
    local best=
    for _ in $(seq "$runs"); do
        local t
        t=$(timed_run "$@")
        if [ -z "$best" ] || [ "$t" -lt "$best" ]; then best=$t; fi
    done
    echo "$best"
}

declare -A fig
net_ratio=- net_to_floor=- png=- pixel_frames=-
# MEASURE picks the parts to measure (default all); the rest of the table says "-".
parts=${MEASURE:-headless files first window wayland terminal benchmarks page}
wanted() { [[ " $parts " == *" $1 "* ]]; }
frames=$((headless_s * 70))
if wanted headless; then
echo "measuring headless runs ($headless_s s of emulated drag, best of $runs, the toys in turn)..." >&2
declare -A best_us
for toy in tramol tramol4 tramol5; do
    key=0; [ "$toy" = tramol4 ] && key=1
    drag_script "$headless_s" "$key" > "$work/$toy.txt"
done
# Round by round, every toy in each, so that a busy spell of the machine does not fall on
# all the runs of one toy.
for _ in $(seq "$runs"); do
    for toy in tramol tramol4 tramol5; do
        t=$(timed_run "$toy" "$work/$toy.txt" "")
        if [ -z "${best_us[$toy]:-}" ] || [ "$t" -lt "${best_us[$toy]}" ]; then best_us[$toy]=$t; fi
    done
done
for toy in tramol tramol4 tramol5; do
    fig[headless_$toy]=$(awk -v f="$frames" -v t="${best_us[$toy]}" 'BEGIN { printf "%.0f", f / (t / 1e6) }')
done
fi

if wanted files; then
echo "measuring frame files (tramol5, 10 s of drag)..." >&2
drag_script 10 0 > "$work/files.txt"
t=$(best_run tramol5 "$work/files.txt" "$work/frames")
n=$(ls "$work/frames" | wc -l)
fig[files]=$(awk -v n="$n" -v t="$t" 'BEGIN { printf "%.2f", t / 1000 / n }')
fig[files_n]=$n
fig[files_kb]=$(du -sk "$work/frames" | awk -v n="$n" '{ printf "%.1f", $1 / n }')
fi

if wanted first; then
echo "measuring time to the first frame..." >&2
printf '0 mouse 20 20\n5 key\n' > "$work/first.txt"
for toy in tramol tramol5; do
    fig[first_$toy]=$(awk -v t="$(best_run "$toy" "$work/first.txt" "$work/first")" 'BEGIN { printf "%.1f", t / 1000 }')
done
printf '0 key\n0 key\n' > "$work/first4.txt"  # tramol4 draws its landscape on both pages first
fig[first_tramol4]=$(awk -v t="$(best_run tramol4 "$work/first4.txt" "$work/first")" 'BEGIN { printf "%.1f", t / 1000 }')
fi

# CPU time in ns (user + system) of a process's threads so far, from the scheduler's own
# count: the clock ticks of /proc/<pid>/stat would be 0.014 ms a frame apart in a 10 s run.
cpu_ns() { cat /proc/"$1"/task/*/schedstat 2> /dev/null | awk '{ s += $1 } END { printf "%d", s }'; }

# The window: a toy dragged in circles for SECONDS_LIVE on Xvfb; CPU of toy and X server
# per refresh. Arguments: screen size, then "size W H" or "fullscreen"; the toy is
# $window_toy with the words of $window_args (tramol5; tramol4 waiting at its landscape shows
# the floor: the same pointer and waiting with nothing drawn; bench/window_copy_floor the X
# server's copy of a moving net's rectangles with nothing else done, its "toy" the client
# sending them, and with --write the client writing their pixels first). bench/x11_pointer_circle
# moves the pointer all the while, one unanswered request a move as a mouse costs the server:
# xdotool asks the server where window and pointer are before each move, about 0.1 ms of the
# X server's CPU a refresh with nothing drawn, which is the measurement's and not the window's.
window_cpu() {
    local screen=$1 mode=$2
    Xvfb -displayfd 3 -screen 0 "${screen}x24" -nolisten tcp 3> "$work/display" 2> "$work/xvfb.log" &
    local xvfb=$!
    for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
    local display=":$(head -n1 "$work/display")"
    # shellcheck disable=SC2086  # $window_args is words or nothing
    DISPLAY=$display TRAMOL_VIDEO=window "$build/$window_toy" $window_args 2> "$work/toy.log" &
    local toy=$! wid=
    for _ in $(seq 100); do  # up to 10 s: the machine may be busy
        wid=$(DISPLAY=$display xdotool search --onlyvisible --name "^${window_toy##*/}( - .*)?\$" 2> /dev/null | head -n1)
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
        local c0 x0 t0
        c0=$(cpu_ns "$toy")
        x0=$(cpu_ns "$xvfb")
        t0=$(now_us)
        DISPLAY=$display "$build/bench/x11_pointer_circle" "$wid" "$live_s"
        local c1 x1 t1
        c1=$(cpu_ns "$toy")
        x1=$(cpu_ns "$xvfb")
        t1=$(now_us)
        awk -v c=$((c1 - c0)) -v x=$((x1 - x0)) -v us=$((t1 - t0)) -v g="$geometry" -v note="$note" 'BEGIN {
            f = us / 1e6 * 70; printf "%.2f ms (toy %.2f ms + X server %.2f ms, window %s%s)", (c + x) / 1e6 / f, c / 1e6 / f, x / 1e6 / f, g, note }'
    fi
    kill "$toy" 2> /dev/null
    wait "$toy" 2> /dev/null
    kill "$xvfb" 2> /dev/null
    wait "$xvfb" 2> /dev/null
}

# The window on Wayland: $window_toy in a window of W x H on a headless sway (pixman, no GPU),
# the pointer moved in circles through the tests' input client (one process, as on X11); CPU
# of the toy and of the compositor per refresh. Sway refuses root: it runs as nobody then.
wayland_cpu() {
    local w=$1 h=$2 runtime
    runtime=$(mktemp -d /tmp/tramol-measure-XXXXXX)
    [ "$(id -u)" -eq 0 ] && chown nobody "$runtime"
    printf 'xwayland disable\noutput HEADLESS-1 resolution 1920x1200\ndefault_border none\ndefault_floating_border none\nfor_window [title=".*"] floating enable, move position 0 0\n' > "$runtime/config"
    chmod 644 "$runtime/config"
    local as=
    [ "$(id -u)" -eq 0 ] && as="setpriv --reuid=nobody --regid=nogroup --clear-groups"
    # shellcheck disable=SC2086  # $as is words or nothing
    env -i PATH="$PATH" HOME="$runtime" XDG_RUNTIME_DIR="$runtime" WLR_BACKENDS=headless WLR_RENDERER=pixman \
        WLR_LIBINPUT_NO_DEVICES=1 $as sway -c "$runtime/config" > "$work/sway.log" 2>&1 &
    local sway=$! socket= ipc=
    for _ in $(seq 100); do
        socket=$(cd "$runtime" && ls wayland-? 2> /dev/null | head -n1)
        ipc=$(ls "$runtime"/sway-ipc.* 2> /dev/null | head -n1)
        [ -n "$socket" ] && [ -n "$ipc" ] && break
        sleep 0.1
    done
    local env="XDG_RUNTIME_DIR=$runtime WAYLAND_DISPLAY=$socket SWAYSOCK=$ipc DISPLAY="
    env $env TRAMOL_VIDEO=window "$build/$window_toy" 2> "$work/toy.log" &
    local toy=$! shown=
    for _ in $(seq 100); do
        env $env swaymsg -t get_tree 2> /dev/null | grep -q "\"name\": \"$window_toy[\" ]" && shown=1 && break
        sleep 0.1
    done
    if [ -z "$shown" ]; then
        echo "failed"
    else
        env $env swaymsg "[title=\"^$window_toy( - .*)?\$\"] resize set $w $h, move position 0 0" > /dev/null
        sleep 1
        local c0 s0 t0 c1 s1 t1
        c0=$(cpu_ns "$toy")
        s0=$(cpu_ns "$sway")
        t0=$(now_us)
        for i in $(seq $((live_s * 50))); do
            awk -v i="$i" 'BEGIN { printf "move %d %d\n", 600 + 400 * cos(i / 10), 500 + 300 * sin(i / 10) }'
            sleep 0.02
        done | env $env "$build/tests/wayland_input" 1920 1200 > /dev/null
        c1=$(cpu_ns "$toy")
        s1=$(cpu_ns "$sway")
        t1=$(now_us)
        awk -v c=$((c1 - c0)) -v s=$((s1 - s0)) -v us=$((t1 - t0)) -v w="$w" -v h="$h" 'BEGIN {
            f = us / 1e6 * 70; printf "%.2f ms (toy %.2f ms + compositor %.2f ms, window %dx%d)", (c + s) / 1e6 / f, c / 1e6 / f, s / 1e6 / f, w, h }'
    fi
    kill "$toy" 2> /dev/null
    wait "$toy" 2> /dev/null
    kill "$sway" 2> /dev/null
    wait "$sway" 2> /dev/null
    rm -rf "$runtime"
}

# Keeps in fig[key] the lower of the figure there and a new one (a figure begins with its
# total in ms; "failed" counts only while nothing else has come).
keep_lower() {  # key, figure
    local old=${fig[$1]:-} new=$2
    if [ -z "$old" ] || [ "${old%% *}" = failed ] ||
        { [ "${new%% *}" != failed ] && awk -v a="${new%% *}" -v b="${old%% *}" 'BEGIN { exit !(a < b) }'; }; then
        fig[$1]=$new
    fi
}

# The window's runs under Xvfb: figure, program, its argument (- for none), the screen, and
# the window's size or fullscreen.
window_runs=(
    "window tramol5 - 1920x1200 size 1600 1200"
    "window_1280 tramol5 - 1920x1200 size 1280 960"
    "window_full tramol5 - 1920x1080 fullscreen"
    "window_floor tramol4 - 1920x1200 size 1600 1200"
    "window_copy bench/window_copy_floor - 1920x1200 size 1600 1200"
    "window_copy_full bench/window_copy_floor - 1920x1080 fullscreen"
    "window_write bench/window_copy_floor --write 1920x1200 size 1600 1200"
)
if wanted window; then
if command -v Xvfb > /dev/null && command -v xdotool > /dev/null && [ -x "$build/bench/x11_pointer_circle" ]; then
    echo "measuring the window under Xvfb (${live_s} s each, best of $runs)..." >&2
    for _ in $(seq "$runs"); do
        for row in "${window_runs[@]}"; do
            read -r key window_toy window_args screen sizing <<< "$row"
            [ -x "$build/$window_toy" ] || continue
            [ "$window_args" = - ] && window_args=
            # shellcheck disable=SC2086  # $sizing is words
            keep_lower "$key" "$(window_cpu "$screen" $sizing)"
        done
        # The machine's part in every refresh: a process that only sleeps to each one.
        if [ -x "$build/bench/wake_floor" ]; then keep_lower window_wake "$("$build/bench/wake_floor" "$live_s") ms"; fi
    done
else
    fig[window]="not measured: needs Xvfb, xdotool and bench/x11_pointer_circle (libx11-dev)"
    fig[window_1280]=${fig[window]}
    fig[window_full]=${fig[window]}
    fig[window_floor]=${fig[window]}
fi
fi
# The window's runs on Wayland: figure, toy, and the window's size.
wayland_runs=(
    "wayland tramol5 1600 1200"
    "wayland_1280 tramol5 1280 960"
    "wayland_floor tramol4 1280 960"
)
if wanted wayland; then
if command -v sway > /dev/null && command -v swaymsg > /dev/null && [ -x "$build/tests/wayland_input" ]; then
    echo "measuring the window on Wayland (sway, ${live_s} s each, best of $runs)..." >&2
    for _ in $(seq "$runs"); do
        for row in "${wayland_runs[@]}"; do
            read -r key window_toy w h <<< "$row"
            keep_lower "$key" "$(wayland_cpu "$w" "$h")"
        done
    done
else
    fig[wayland]="not measured: needs sway and build/tests/wayland_input"
    fig[wayland_1280]=${fig[wayland]}
    fig[wayland_floor]=${fig[wayland]}
fi
fi

if wanted terminal; then
echo "measuring the terminal (${live_s} s each, best of $runs)..." >&2
# CPU a refresh of the steady run (terminal_bytes's first figure), the lowest of RUNS runs,
# the three pictures taken in turn; the bytes are those of the run kept.
terminal_run() {  # name, then terminal_bytes's arguments
    local name=$1 run cpu
    shift
    run=$("$build/bench/terminal_bytes" "$build/tramol5" --seconds "$live_s" "$@")
    cpu=$(echo "$run" | sed -n 's/CPU of the toy: \([0-9.]*\) ms.*/\1/p')
    if [ -n "$cpu" ] && { [ -z "${fig[${name}_cpu]:-}" ] || awk -v a="$cpu" -v b="${fig[${name}_cpu]}" 'BEGIN { exit !(a < b) }'; }; then
        fig[${name}_cpu]=$cpu
        fig[${name}_bytes]=$(echo "$run" | sed -n 's/.*bytes each: mean \([0-9]*\).*/\1/p')
        fig[${name}_refresh]=$(echo "$run" | sed -n 's/.*per refresh \([0-9]*\).*/\1/p')
    fi
}
for _ in $(seq "$runs"); do
    terminal_run term --columns 160 --rows 60
    # In pixels, 640 x 480 in a terminal of 100 x 40 cells of 9 x 18 pixels, the same circle on the page.
    terminal_run sixel --columns 100 --rows 40 --picture sixel
    terminal_run kitty --columns 100 --rows 40 --picture kitty
done
fig[term_bytes]=${fig[term_refresh]:-}
# A still picture: tramol4's landscape, waiting for its first key.
still=$("$build/bench/terminal_bytes" "$build/tramol4" --seconds 3 --still --columns 160 --rows 60)
fig[term_still]=$(echo "$still" | sed -n 's/later frames sent: \([0-9]*\); bytes each: mean \([0-9]*\).*/\1 frames after the first, \2 B each/p')
[ -n "${fig[term_still]}" ] || fig[term_still]="no frame after the first"
for picture in sixel kitty; do
    still=$("$build/bench/terminal_bytes" "$build/tramol4" --seconds 3 --still --columns 100 --rows 40 --picture $picture)
    fig[${picture}_still]=$(echo "$still" | sed -n 's/later frames sent: \([0-9]*\);.*/\1 frames after the first/p')
done
pixel_frames=$("$build/bench/pc_bench" --benchmark_filter='BM_TerminalPixelFrame/motion:2' 2> /dev/null |
    awk '$1 ~ /BM_TerminalPixelFrame/ { printf "%s%s %s %s (%s)", sep, $(NF-1), $2, $3, $(NF-2); sep = ", " }')
fi

if wanted benchmarks; then
echo "running the benchmarks..." >&2
# The net step, its straight form and its interleaved floor (bench/net_floor.cpp) side by
# side, five repetitions each, medians.
bench=$("$build/bench/toys_bench" --benchmark_filter='BM_(Net|Chain)(Frame|Floor)' --benchmark_repetitions=5 \
    --benchmark_report_aggregates_only=true 2> /dev/null)
median() { echo "$bench" | awk -v n="$1_median" '$1 == n { print $2 " " $3 }'; }
fig[net]=$(median BM_NetFrame)
fig[net_straight]=$(median BM_NetFrameStraight)
fig[net_floor]=$(median BM_NetFloor)
fig[chain]=$(median BM_ChainFrame)
png=$("$build/bench/pc_bench" --benchmark_filter=BM_PngFrame 2> /dev/null | awk '$1 == "BM_PngFrame" { print $2 " " $3 }')
net_ratio=$(awk -v a="${fig[net]% *}" -v b="${fig[net_straight]% *}" 'BEGIN { printf "%.2f", a / b }')
if [ -n "${fig[net_floor]}" ]; then
    net_to_floor="$(awk -v a="${fig[net]% *}" -v b="${fig[net_floor]% *}" 'BEGIN { printf "%.2f", a / b }') × the interleaved floor (\`BM_NetFloor\`, same run: ${fig[net_floor]})"
else
    net_to_floor="no floor measured (it needs AVX)"
fi
fi

# The web page in headless Chromium, when the web build and the browser's tools are there.
page="not measured: needs the web build (cmake --workflow --preset web), node, chromium and npm ci in web/tests"
if wanted page; then
if [ -f build-web/site/index.html ] && command -v node > /dev/null && command -v chromium > /dev/null &&
    [ -d web/tests/node_modules/puppeteer-core ]; then
    echo "measuring the page in headless Chromium (${live_s} s a toy and viewport)..." >&2
    page=$(cd web/tests && node measure.mjs ../../build-web/site "$live_s" 2> /dev/null)
fi
fi

cat << EOF

| figure | measured | goal |
| --- | --- | --- |
| one \`tramol5\` frame of the net model (\`BM_NetFrame\`) | ${fig[net]:--}: $net_to_floor; the step written straight: ${fig[net_straight]:--} (ratio $net_ratio) | ≤ 1.3 × the interleaved floor |
| one chain frame (\`BM_ChainFrame\`) | ${fig[chain]:--} | ≤ 0.5 µs |
| headless \`tramol5\`, no files | ${fig[headless_tramol5]:--} frames/s | ≥ 40 000 frames/s |
| headless \`tramol\`, \`tramol4\`, no files | ${fig[headless_tramol]:--} and ${fig[headless_tramol4]:--} frames/s | ≥ 300 000 frames/s |
| headless with frame files (\`tramol5\`) | ${fig[files]:--} ms a frame (${fig[files_n]:--} files, ${fig[files_kb]:--} KB each; one PNG alone: $png) | ≤ 0.4 ms a frame |
| window, CPU a frame (toy + X server) under Xvfb | ${fig[window]:--}; ${fig[window_1280]:--}; fullscreen: ${fig[window_full]:--}; floor, nothing drawn (\`tramol4\` waiting, same pointer): ${fig[window_floor]:--}; floor of the copy, a moving net's rectangles sent by a client doing nothing else (\`bench/window_copy_floor\`, same pointer): ${fig[window_copy]:--}; fullscreen: ${fig[window_copy_full]:--}; floor of the copy and the writes, the same client writing the rectangles' pixels first (\`--write\`): ${fig[window_write]:--}; a wake alone, a process sleeping to each refresh and doing nothing else (\`bench/wake_floor\`): ${fig[window_wake]:--} of CPU a wake | ≤ 0.5 ms, and ≤ 1 ms fullscreen at 1920 × 1080 |
| window, CPU a frame (toy + compositor) on Wayland (sway, no GPU) | ${fig[wayland]:--}; ${fig[wayland_1280]:--}; floor, nothing drawn (\`tramol4\` waiting, same pointer): ${fig[wayland_floor]:--} | toy ≤ 2 ms, toy and compositor ≤ 3 ms at 1280 × 960 |
| terminal | ${fig[term_bytes]:--} B a net frame at 160 × 60, ${fig[term_cpu]:--} ms CPU a frame; a still picture (3 s): ${fig[term_still]:--} | ≤ 1 KB, a still picture sends nothing, ≤ 0.5 ms CPU a frame |
| terminal in pixels, 640 × 480 (sixel; kitty) | ${fig[sixel_bytes]:--} and ${fig[kitty_bytes]:--} B a net frame, ${fig[sixel_cpu]:--} and ${fig[kitty_cpu]:--} ms CPU a frame; a still picture (3 s): ${fig[sixel_still]:--}, ${fig[kitty_still]:--}; one encoding of the benchmarks' net frame: $pixel_frames | ≤ 1 500 B and ≤ 0.3 ms a frame, a still picture sends nothing |
| time to the first frame (headless, with its file) | tramol ${fig[first_tramol]:--} ms, tramol4 ${fig[first_tramol4]:--} ms (landscape on both pages), tramol5 ${fig[first_tramol5]:--} ms | (no goal) |

Headless: $frames frames of a $headless_s s drag per toy, frames / wall time of the whole process (start-up included), best of $runs, the toys in turn. Window and terminal: CPU of $live_s s, best of $runs, the runs of each in turn.

The page (web/tests/measure.mjs; goal: main-thread task time ≤ 0.5 ms a browser frame for each toy at both viewports, the download no larger):

$page
EOF
