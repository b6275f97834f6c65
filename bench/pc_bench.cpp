// The emulated PC's own costs in a frame: clearing and drawing a page, the palette's colours,
// one frame file, and one refresh of the window's and of the terminal's picture. The pictures
// are a net and a chain as the toys draw them mid-drag.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "drag.h"
#include "frame_files.h"
#include "kitty_encoder.h"
#include "pages.h"
#include "palette.h"
#include "picture_encoder.h"
#include "pole.h"
#include "retizek.h"
#include "scaler.h"
#include "sixel_encoder.h"
#include "window_circle.h"

namespace {

// Pixels of the net and the segments of the chain a few seconds into a drag, and of the
// frame before.
struct Scene {
    std::vector<std::pair<int, int>> net_points, net_points_before;
    std::vector<std::pair<int, int>> chain_points, chain_points_before;

    Scene()
    {
        test::NetModel net;
        test::ChainModel chain;
        for (int frame = 0; frame < 200; ++frame) {
            drag_net(net, frame);
            drag_chain(chain, frame);
            if (frame == 198) {
                net_points_before = points_of(net.plocha);
                chain_points_before = points_of(chain.guma);
            }
        }
        net_points = points_of(net.plocha);
        chain_points = points_of(chain.guma);
    }
    static std::vector<std::pair<int, int>> points_of(const pole& net)
    {
        std::vector<std::pair<int, int>> points;
        for (int k = 0; k < 900; ++k) points.emplace_back(pixel(net.body[k].poloha.x), pixel(net.body[k].poloha.y));
        return points;
    }
    static std::vector<std::pair<int, int>> points_of(const retizek& chain)
    {
        std::vector<std::pair<int, int>> points;
        for (int i = 0; i < chain.pocet; ++i)
            points.emplace_back(pixel(chain.clanky[i].poloha.x), pixel(chain.clanky[i].poloha.y));
        return points;
    }
    void draw_net(pc::Pages& pages, int page = 0, bool before = false) const
    {
        for (auto [x, y] : before ? net_points_before : net_points) pages.put(page, x, y, 15);
    }
    void draw_chain(pc::Pages& pages, int page = 0, bool before = false) const
    {
        const auto& points = before ? chain_points_before : chain_points;
        for (std::size_t i = 1; i < points.size(); ++i)
            pages.line(page, points[i - 1].first, points[i - 1].second, points[i].first, points[i].second, i % 2 ? 15 : 12);
    }
    // A frame and the one before it on the two pages (the same picture twice when still).
    enum class Motion {
        still,
        chain,
        net
    };
    void draw_frames(pc::Pages& pages, Motion motion) const
    {
        for (int page : {0, 1}) {
            pages.clear(page);
            const bool before = page == 1 && motion != Motion::still;
            if (motion == Motion::net)
                draw_net(pages, page, before);
            else
                draw_chain(pages, page, before);
        }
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

// The window display's refresh of its picture: the change from the kept picture found and
// its parts drawn into `target`; the pixels and the parts drawn counted, a frame on average.
struct WindowRefresh {
    std::vector<pc::window::Rect> drawn;
    double pixels = 0, parts = 0;

    void draw(pc::window::Scaler& scaler, const pc::Picture& picture, const std::array<std::uint32_t, pc::kColours>& mapped,
              std::vector<std::uint32_t>& target, int w)
    {
        scaler.take(picture);
        drawn.clear();
        for (const auto& part : scaler.changed_parts())
            if (const auto rect = scaler.draw(part, mapped, target.data(), w * 4); rect.w > 0) drawn.push_back(rect);
        for (const auto& rect : drawn) pixels += static_cast<double>(rect.w) * rect.h;
        parts += static_cast<double>(drawn.size());
        benchmark::DoNotOptimize(target[target.size() / 2]);
    }
    void count(benchmark::State& state) const
    {
        state.counters["pixels"] = benchmark::Counter(pixels, benchmark::Counter::kAvgIterations);
        state.counters["parts"] = benchmark::Counter(parts, benchmark::Counter::kAvgIterations);
    }
};

// One refresh of the window's picture: what changed from one frame of the net or the chain to
// the next found, and its parts scaled into a 32-bit target of the window's size, as the
// window display does it before sending the parts on.
void BM_WindowFrame(benchmark::State& state)
{
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    static pc::Pages pages;
    scene().draw_frames(pages, state.range(2) ? Scene::Motion::net : Scene::Motion::chain);
    const auto colours = pc::Palette().shown_colours();
    std::array<std::uint32_t, pc::kColours> mapped;
    for (int i = 0; i < pc::kColours; ++i) mapped[i] = pc::terminal::true_colour(colours[i]);
    std::vector<std::uint32_t> target(static_cast<std::size_t>(w) * h);
    pc::window::Scaler scaler(false);
    scaler.fit(w, h);
    scaler.take(pc::Picture{pages.page(1), colours.data()});
    scaler.draw(pc::window::kWholeScreen, mapped, target.data(), w * 4);
    int frame = 0;
    WindowRefresh refresh;
    for (auto _ : state) refresh.draw(scaler, pc::Picture{pages.page(++frame % 2), colours.data()}, mapped, target, w);
    refresh.count(state);
}
BENCHMARK(BM_WindowFrame)
    ->ArgNames({"w", "h", "net"})
    ->Args({1600, 1200, 1})
    ->Args({1600, 1200, 0})
    ->Args({1920, 1080, 1})
    ->Args({1920, 1080, 0})
    ->Unit(benchmark::kMicrosecond);

// The window's refreshes as they come live: the net following the pointer's circle of
// bench/measure.sh, a new picture each frame (so no two frames repeat their branches), into a
// target of the window's size. Between frames the target's memory is left as it is (memory 0),
// or the rectangles drawn are read by another thread, as the X server reads them from the
// image it shares with the toy (1), or 48 MB are written over, as a busy machine leaves the
// caches in the toy's sleep between refreshes (2).
// The other thread, reading the rectangles drawn into a picture of its own; it waits for them
// spinning, so that it stays on a processor of its own, as the X server does.
class Reader {
public:
    Reader(const std::vector<std::uint32_t>& target, int w) : target_(target), w_(w), own_(target.size()) {}
    ~Reader()
    {
        stop_ = true;
        thread_.join();
    }
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;
    void read(const std::vector<pc::window::Rect>& rects)
    {
        rects_ = &rects;
        asked_.fetch_add(1, std::memory_order_release);
        while (done_.load(std::memory_order_acquire) != asked_.load(std::memory_order_relaxed)) {}
    }

private:
    void run()
    {
        for (unsigned seen = 0; !stop_;) {
            if (asked_.load(std::memory_order_acquire) == seen) continue;
            for (const auto& r : *rects_)
                for (int y = r.y; y < r.y + r.h; ++y)
                    std::memcpy(&own_[static_cast<std::size_t>(y) * w_ + r.x], &target_[static_cast<std::size_t>(y) * w_ + r.x],
                                static_cast<std::size_t>(r.w) * 4);
            done_.store(++seen, std::memory_order_release);
        }
    }
    const std::vector<std::uint32_t>& target_;
    int w_;
    std::vector<std::uint32_t> own_;
    const std::vector<pc::window::Rect>* rects_ = nullptr;
    std::atomic<unsigned> asked_{0}, done_{0};
    std::atomic<bool> stop_{false};
    std::thread thread_{[this] { run(); }};
};

void BM_WindowDrag(benchmark::State& state)
{
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    const auto memory = state.range(2);
    pc::window::Scaler scaler(false);
    scaler.fit(w, h);
    const auto colours = pc::Palette().shown_colours();
    std::array<std::uint32_t, pc::kColours> mapped;
    for (int i = 0; i < pc::kColours; ++i) mapped[i] = pc::terminal::true_colour(colours[i]);
    static const std::vector<test::Pixels> pictures = [&] {
        test::NetModel net;
        std::vector<test::Pixels> frames;
        for (int f = 0; f < kWindowCircleWarmUp + kWindowCircleFrames; ++f) {
            auto picture = net.step(window_circle_position(f, pc::window::picture_place(1600, 1200, false)));
            if (f >= kWindowCircleWarmUp) frames.push_back(std::move(picture));
        }
        return frames;
    }();
    std::vector<std::uint32_t> target(static_cast<std::size_t>(w) * h);
    std::vector<std::uint8_t> evict(memory == 2 ? 48u << 20 : 0);
    std::unique_ptr<Reader> reader(memory == 1 ? new Reader(target, w) : nullptr);
    scaler.take(pc::Picture{pictures.back().data(), colours.data()});
    scaler.draw(pc::window::kWholeScreen, mapped, target.data(), w * 4);
    std::size_t frame = 0;
    WindowRefresh refresh;
    for (auto _ : state) {
        if (memory) {
            state.PauseTiming();
            if (reader) reader->read(refresh.drawn);
            std::fill(evict.begin(), evict.end(), static_cast<std::uint8_t>(frame));
            benchmark::ClobberMemory();
            state.ResumeTiming();
        }
        refresh.draw(scaler, pc::Picture{pictures[frame++ % pictures.size()].data(), colours.data()}, mapped, target, w);
    }
    refresh.count(state);
}
BENCHMARK(BM_WindowDrag)
    ->ArgNames({"w", "h", "memory"})
    ->Args({1600, 1200, 0})
    ->Args({1600, 1200, 1})
    ->Args({1001, 777, 1})
    ->Unit(benchmark::kMicrosecond);
// Writing over the caches takes far longer than a frame: fewer frames.
BENCHMARK(BM_WindowDrag)->ArgNames({"w", "h", "memory"})->Args({1600, 1200, 2})->MinTime(0.05)->Unit(benchmark::kMicrosecond);

// One refresh of the terminal's picture at 160 x 60 cells: a picture that did not change, the
// chain's and the net's from one frame to the next; the bytes are the frame's.
void BM_TerminalFrame(benchmark::State& state)
{
    const auto motion = static_cast<Scene::Motion>(state.range(0));
    static pc::Pages pages;
    scene().draw_frames(pages, motion);
    const auto colours = pc::Palette().shown_colours();
    pc::terminal::PictureEncoder encoder(true);
    encoder.resize(pc::terminal::lay_out(160, 60, 0, 0));
    std::string out;
    encoder.encode(pc::Picture{pages.page(1), colours.data()}, out);
    int frame = 0;
    double bytes = 0;
    for (auto _ : state) {
        out.clear();
        encoder.encode(pc::Picture{pages.page(++frame % 2), colours.data()}, out);
        bytes += static_cast<double>(out.size());
    }
    state.counters["bytes"] = benchmark::Counter(bytes, benchmark::Counter::kAvgIterations);
    state.SetLabel(motion == Scene::Motion::still ? "still" : motion == Scene::Motion::chain ? "chain" : "net");
}
BENCHMARK(BM_TerminalFrame)->ArgName("motion")->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

// The same refreshes in pixels, at 640 x 480 in a terminal of 100 x 40 cells of 9 x 18
// pixels: the changed rectangle as a sixel image (protocol 0) or a kitty edit (1).
void BM_TerminalPixelFrame(benchmark::State& state)
{
    const auto motion = static_cast<Scene::Motion>(state.range(0));
    static pc::Pages pages;
    scene().draw_frames(pages, motion);
    const auto colours = pc::Palette().shown_colours();
    std::unique_ptr<pc::terminal::PixelEncoder> encoder;
    if (state.range(1))
        encoder = std::make_unique<pc::terminal::KittyEncoder>();
    else
        encoder = std::make_unique<pc::terminal::SixelEncoder>();
    encoder->resize(pc::terminal::lay_out_pixels(100, 40, 9, 18));
    std::string out;
    encoder->encode(pc::Picture{pages.page(1), colours.data()}, out);
    int frame = 0;
    double bytes = 0;
    for (auto _ : state) {
        out.clear();
        encoder->encode(pc::Picture{pages.page(++frame % 2), colours.data()}, out);
        bytes += static_cast<double>(out.size());
    }
    state.counters["bytes"] = benchmark::Counter(bytes, benchmark::Counter::kAvgIterations);
    state.SetLabel(std::string(state.range(1) ? "kitty " : "sixel ") +
                   (motion == Scene::Motion::still       ? "still"
                        : motion == Scene::Motion::chain ? "chain"
                                                         : "net"));
}
BENCHMARK(BM_TerminalPixelFrame)->ArgNames({"motion", "kitty"})->ArgsProduct({{0, 1, 2}, {0, 1}})->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
