// One frame of the terrain toy's physics with the last link held deep in the ground and
// then jerked about: the links fly far off the screen at thousands of pixels a frame, and
// the probes read only the samples that lie on it. (The net toy has a record of the same
// name as one of the terrain toy's, so this is a program of its own.)
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "krajina.h"
#include "prostredi.h"
#include "retizek.h"
#include "telesa.h"
#include "vga.h"
#include "zachrana.h"

namespace {

// The landscape on the drawing page of this process's own headless machine.
void open_landscape()
{
    initvga(1);
    wrddef();
}

void BM_TerrainFrame(benchmark::State& state)
{
    open_landscape();
    retizek guma(20, 10, 5.0f, 4.0f, 4.0f);
    bodvektor links[20] = {};
    int frame = 0;
    double top_speed = 0;
    for (auto _ : state) {
        const int phase = ++frame % 600;
        const bool held = phase < 420;  // six seconds held in the ground, then two of jerks
        guma.stop(-1, static_cast<std::int16_t>(held ? 300 : phase * 97 % 640),
                  static_cast<std::int16_t>(held ? 330 : 250 + phase * 31 % 100));
        guma.prepocti();
        guma.gravitace(0.1f);
        zachran(guma);
        for (int i = 0; i < 20; ++i) {
            const clanek& c = guma.clanky[i];
            links[i] = bodvektor{c.poloha.x, c.poloha.y, c.rychlost.x, c.rychlost.y, 0};
        }
        prostredi(links, 20);
        for (int i = 0; i < 20; ++i) {
            guma.clanky[i].rychlost = vektor{links[i].vx, links[i].vy};
            top_speed = std::max(top_speed, std::hypot(static_cast<double>(links[i].vx), links[i].vy));
        }
        guma.posun();
        zachran(guma);
        benchmark::DoNotOptimize(guma.clanky[10].poloha.x);
    }
    state.counters["top_speed"] = top_speed;
}
BENCHMARK(BM_TerrainFrame);

// The landscape collision alone for the toy's 20 particles: the chain hanging from the
// mouse into the ground as the toy has it a few seconds into a drag, links bouncing.
void BM_Prostredi20(benchmark::State& state)
{
    open_landscape();
    retizek guma(20, 10, 5.0f, 4.0f, 4.0f);
    for (int frame = 0; frame < 300; ++frame) {  // let it fall onto the slope under (300, 260)
        guma.stop(-1, 300, 260);
        guma.prepocti();
        guma.gravitace(0.1f);
        bodvektor links[20];
        for (int i = 0; i < 20; ++i) {
            const clanek& c = guma.clanky[i];
            links[i] = bodvektor{c.poloha.x, c.poloha.y, c.rychlost.x, c.rychlost.y, 0};
        }
        prostredi(links, 20);
        for (int i = 0; i < 20; ++i) guma.clanky[i].rychlost = vektor{links[i].vx, links[i].vy};
        guma.posun();
        zachran(guma);
    }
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
