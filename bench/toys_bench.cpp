// Whole-run figures: one frame of each model (the net's step in lanes and written straight),
// and whole headless runs of the toys as programs (ten seconds of emulated time each, without
// and with frame files).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "drag.h"
#include "net_floor.h"
#include "pole.h"
#include "process.h"
#include "retizek.h"

namespace {

enum class NetStep {
    lanes,
    straight,
    floor
};

// One frame of the net model: the step in lanes, written straight spring by spring, or its
// interleaved floor (bench/net_floor.cpp).
void net_frames(benchmark::State& state, NetStep step)
{
    if (step == NetStep::floor && !net_floor_available()) {
        state.SkipWithError("no AVX here: the floor is measured in AVX lanes");
        return;
    }
    pole plocha(30, 10.0f, 2.0f, 4.0f, 3.0f);
    int frame = 0;
    for (auto _ : state) {
        const bool far = dragged_far(++frame);
        plocha.stop(0, 0, far ? 500 : 20, far ? 300 : 20);
        plocha.stop(-1, -1, 300, 100);
        plocha.stop(0, -1, 100, 100);
        switch (step) {
        case NetStep::lanes: plocha.prepocti(); break;
        case NetStep::straight: plocha.prepocti_reference(); break;
        case NetStep::floor: net_floor_step(plocha); break;
        }
        plocha.posun();
        benchmark::DoNotOptimize(plocha.body[450].poloha.x);
    }
}
void BM_NetFrame(benchmark::State& state) { net_frames(state, NetStep::lanes); }
BENCHMARK(BM_NetFrame);
void BM_NetFrameStraight(benchmark::State& state) { net_frames(state, NetStep::straight); }
BENCHMARK(BM_NetFrameStraight);
void BM_NetFloor(benchmark::State& state) { net_frames(state, NetStep::floor); }
BENCHMARK(BM_NetFloor);

void BM_ChainFrame(benchmark::State& state)
{
    test::ChainModel chain;
    int frame = 0;
    for (auto _ : state) {
        drag_chain(chain, ++frame);
        benchmark::DoNotOptimize(chain.guma.clanky[15].poloha.x);
    }
}
BENCHMARK(BM_ChainFrame);

// Runs a toy headless over a ten-second drag; with frame files when asked.
void run_toy(const std::string& toy, bool frames)
{
    const std::string dir = std::string(TRAMOL_BENCH_DIR) + "/" + toy;
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    std::ofstream script(dir + "/input.txt");
    if (toy == "tramol4") script << "0 key\n";  // its first key starts the animation
    for (int ms = 0; ms < 10000; ms += 250)
        script << ms << " mouse " << (ms / 250 % 2 ? 500 : 30) << " " << (ms / 250 % 3) * 100 + 20 << "\n";
    script << "10000 key\n";
    script.close();
    test::Environment env{{"TRAMOL_VIDEO", "headless"}, {"TRAMOL_INPUT", dir + "/input.txt"}};
    if (frames) env["TRAMOL_FRAMES"] = dir + "/frames";
    test::run({std::string(TRAMOL_BIN_DIR) + "/" + toy, {}, env});
}

// A whole headless frame of a toy as a program makes it, start-up included: items are frames.
void BM_HeadlessRun(benchmark::State& state, const char* toy, bool frames)
{
    for (auto _ : state) run_toy(toy, frames);
    state.SetItemsProcessed(state.iterations() * 700);
    state.SetLabel(std::string(toy) + (frames ? ", 700 frame files" : ", 700 frames"));
}
BENCHMARK_CAPTURE(BM_HeadlessRun, tramol, "tramol", false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_HeadlessRun, tramol4, "tramol4", false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_HeadlessRun, tramol5, "tramol5", false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_HeadlessRun, tramol5_frames, "tramol5", true)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
