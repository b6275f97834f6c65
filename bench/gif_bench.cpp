// The GIF recording's cost: pages like the net toy's (its 900 nodes as white pixels on black,
// the net dragged back and forth), in both shapes, shown every 30 ms (each page a frame of its
// own) or at the toy's 70 Hz (every other page merged). Reports the time a page, the bytes a
// page and, when gifsicle is installed, the file's size over what `gifsicle -O2` makes of it.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "drag.h"
#include "gif_recording.h"
#include "palette.h"
#include "pole.h"
#include "process.h"
#include "vektor.h"

namespace {

// The net's pages, computed once: 700 of them.
const std::vector<std::vector<std::uint8_t>>& net_pages()
{
    static const auto pages = [] {
        std::vector<std::vector<std::uint8_t>> out;
        test::NetModel net;
        for (int frame = 0; frame < 700; ++frame) out.push_back(net.step(drag_position(frame)));
        return out;
    }();
    return pages;
}

std::uintmax_t gifsicle_size(const std::string& in)
{
    const std::string out = in + ".O2.gif";
    const auto finished = test::run({"gifsicle", {"-O2", in, "-o", out}, {}});
    std::error_code error;
    const auto size = std::filesystem::file_size(out, error);
    return finished.failure.empty() && finished.status == 0 && !error ? size : 0;
}

// One iteration: one page shown.
void BM_GifFrame(benchmark::State& state, pc::RecordShape shape, bool at_70_hz)
{
    const auto& pages = net_pages();
    const auto colours = pc::Palette().shown_colours();
    std::filesystem::create_directories(TRAMOL_BENCH_DIR);
    const std::string path = std::string(TRAMOL_BENCH_DIR) + (shape == pc::RecordShape::monitor ? "/net-monitor" : "/net-raw") +
        (at_70_hz ? "-70hz.gif" : ".gif");
    auto made = pc::GifRecording::create(path, shape);
    auto& recording = *std::get<0>(made);
    pc::Micros t = 0;
    std::size_t i = 0;
    for (auto _ : state) {
        if (recording.page_shown(pc::Picture{pages[i % pages.size()].data(), colours.data()}, t))
            state.SkipWithError("a write failed");
        ++i;
        t = at_70_hz ? pc::refresh_time(static_cast<std::int64_t>(i)) : static_cast<pc::Micros>(i) * 30000;
    }
    recording.finish(t);
    const auto bytes = std::filesystem::file_size(path);
    state.counters["bytes_per_page"] = static_cast<double>(bytes) / static_cast<double>(i);
    if (const auto optimized = gifsicle_size(path))
        state.counters["of_gifsicle_O2"] = static_cast<double>(bytes) / static_cast<double>(optimized);
}
BENCHMARK_CAPTURE(BM_GifFrame, monitor, pc::RecordShape::monitor, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_GifFrame, raw, pc::RecordShape::raw, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_GifFrame, monitor_70hz, pc::RecordShape::monitor, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_GifFrame, raw_70hz, pc::RecordShape::raw, true)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
