// The emulated PC's own costs in a frame: clearing and drawing a page, the palette's colours,
// and one frame file. The pictures are a net and a chain as the toys draw them mid-drag.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "frame_files.h"
#include "pages.h"
#include "palette.h"
#include "pole.h"
#include "retizek.h"

namespace {

// Pixels of the net and the segments of the chain a few seconds into a drag.
struct Scene {
    std::vector<std::pair<int, int>> net_points;
    std::vector<std::pair<int, int>> chain_points;

    Scene()
    {
        pole net(30, 10.0f, 2.0f, 4.0f, 3.0f);
        retizek chain(30, 10, 5.0f, 5.0f, 4.0f);
        for (int frame = 0; frame < 200; ++frame) {
            const bool far = (frame / 35) % 2;
            net.stop(0, 0, far ? 500 : 20, far ? 300 : 20);
            net.stop(-1, -1, 300, 100);
            net.stop(0, -1, 100, 100);
            net.prepocti();
            net.posun();
            chain.stop(0, far ? 500 : 20, far ? 300 : 20);
            chain.stop(-1, 300, 100);
            chain.prepocti();
            chain.posun();
            chain.gravitace(0.1f);
        }
        for (int k = 0; k < 900; ++k) net_points.emplace_back(pixel(net.body[k].poloha.x), pixel(net.body[k].poloha.y));
        for (int i = 0; i < chain.pocet; ++i) chain_points.emplace_back(pixel(chain.clanky[i].poloha.x), pixel(chain.clanky[i].poloha.y));
    }
    void draw_net(pc::Pages& pages) const
    {
        for (auto [x, y] : net_points) pages.put(0, x, y, 15);
    }
    void draw_chain(pc::Pages& pages) const
    {
        for (std::size_t i = 1; i < chain_points.size(); ++i)
            pages.line(0, chain_points[i - 1].first, chain_points[i - 1].second, chain_points[i].first, chain_points[i].second,
                       i % 2 ? 15 : 12);
    }
};

const Scene& scene()
{
    static const Scene s;
    return s;
}

void BM_PageDrawNet(benchmark::State& state)
{
    static pc::Pages pages;
    for (auto _ : state) {
        pages.clear(0);
        scene().draw_net(pages);
        benchmark::DoNotOptimize(pages.page(0)[0]);
    }
    state.SetLabel("clear + 900 pixels");
}
BENCHMARK(BM_PageDrawNet);

void BM_PageDrawChain(benchmark::State& state)
{
    static pc::Pages pages;
    for (auto _ : state) {
        pages.clear(0);
        scene().draw_chain(pages);
        benchmark::DoNotOptimize(pages.page(0)[0]);
    }
    state.SetLabel("clear + 29 lines");
}
BENCHMARK(BM_PageDrawChain);

// The whole page, as a clear that finds every block drawn (or a change of colour) costs.
void BM_PageClearFull(benchmark::State& state)
{
    static pc::Pages pages;
    int colour = 0;
    for (auto _ : state) {
        pages.clear(0, static_cast<std::uint8_t>(colour ^= 1));
        benchmark::DoNotOptimize(pages.page(0)[0]);
    }
}
BENCHMARK(BM_PageClearFull);

void BM_PaletteColours(benchmark::State& state)
{
    pc::Palette palette;
    palette.set_register(63, 60, 0, 0);
    for (auto _ : state) {
        const auto shown = palette.shown_colours();
        std::uint8_t sum = 0;
        for (const auto& c : shown) sum += pc::to_8_bits(c.r) + pc::to_8_bits(c.g) + pc::to_8_bits(c.b);
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_PaletteColours);

void BM_PngFrame(benchmark::State& state)
{
    static pc::Pages pages;
    pages.clear(0);
    scene().draw_net(pages);
    const pc::Palette palette;
    const auto colours = palette.shown_colours();
    const std::string dir = std::string(TRAMOL_BENCH_DIR) + "/png";
    std::filesystem::create_directories(dir);
    const std::string path = dir + "/frame.png";
    for (auto _ : state) {
        if (auto problem = pc::write_frame_png(path, pc::Picture{pages.page(0), colours.data()})) {
            state.SkipWithError(problem->c_str());
            break;
        }
    }
    state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(path));
}
BENCHMARK(BM_PngFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
