// One frame of the terrain toy's physics with the last link held deep in the ground and
// then jerked about: the links fly far off the screen at thousands of pixels a frame, and
// the probes read only the samples that lie on it. (The net toy has a record of the same
// name as one of the terrain toy's, so this is a program of its own.)
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "prostredi.h"
#include "retizek.h"
#include "telesa.h"
#include "terrain_model.h"

namespace {

void BM_TerrainFrame(benchmark::State& state)
{
    test::landscape();  // on the drawing page of this process's own headless machine
    test::TerrainModel model;
    int frame = 0;
    for (auto _ : state) {
        const int phase = ++frame % 600;
        const bool held = phase < 420;  // six seconds held in the ground, then two of jerks
        model.move({held ? 300 : phase * 97 % 640, held ? 330 : 250 + phase * 31 % 100});
        benchmark::DoNotOptimize(model.guma.clanky[10].poloha.x);
    }
    state.counters["top_speed"] = model.top_speed;
}
BENCHMARK(BM_TerrainFrame);

// The landscape collision alone for the toy's 20 particles: the chain hanging from the
// mouse into the ground as the toy has it a few seconds into a drag, links bouncing.
void BM_Prostredi20(benchmark::State& state)
{
    test::landscape();
    test::TerrainModel model;
    for (int frame = 0; frame < 300; ++frame) model.move({300, 260});  // let it fall onto the slope under (300, 260)
    const retizek& guma = model.guma;
    bodvektor start[20];
    for (int i = 0; i < 20; ++i) {
        const clanek& c = guma.clanky[i];
        start[i] = bodvektor{c.poloha.x, c.poloha.y, c.rychlost.x, c.rychlost.y, 0};
    }
    for (auto _ : state) {
        bodvektor links[20];
        std::copy(start, start + 20, links);
        prostredi(links, 20);
        benchmark::DoNotOptimize(links[10].vx);
    }
}
BENCHMARK(BM_Prostredi20);

}  // namespace

BENCHMARK_MAIN();
