// The window display in a real window on a virtual X server (Xvfb), driven with xdotool as a
// person would drive it: the pointer drags the toys, keys and the close button end them, and
// the window shows the picture. What the toys showed is read back from their frame files.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <thread>

#include "gif_recording.h"
#include "pages.h"
#include "palette.h"
#include "toy_models.h"
#include "toy_run.h"
#include "virtual_screen.h"
#include "x_window.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// How long a test watches for what must not happen (a toy ending, a page while paused).
constexpr auto kQuietPeriod = 400ms;

// ---- What the tests need ----

using test::on_path;

// Why the window tests cannot run here; empty when they can.
std::string missing_for_window_tests()
{
    if (!TRAMOL_WINDOW_BUILT) return "this build has no window display (install libsdl2-dev, then reconfigure)";
    if (on_path("Xvfb").empty()) return "Xvfb is not installed (Debian package xvfb)";
    if (on_path("xdotool").empty()) return "xdotool is not installed (Debian package xdotool)";
    if (!test::x_window_built()) return "the tests were built without libX11 (Debian package libx11-dev)";
    return "";
}

// For the sanitizer build: leaks inside the system libraries SDL uses are not ours.
const std::string kLeakSuppressions = "suppressions=" TRAMOL_LSAN_SUPPRESSIONS ":print_suppressions=0";

using test::Process;
using test::read_text;

// ---- The virtual X server and xdotool ----

// The tests' X server (tests/support/virtual_screen.h): the tests give windows the focus
// themselves. Less the room a window's frame takes, the screen leaves 1280 x 1050: the
// largest window opens at 1280 x 960, and with integer scaling at 1280 x 1050 (2 x 3 blocks).
constexpr const char* kScreenSize = "1296x1114";
using test::VirtualScreen;

struct Output {
    int status = -1;
    std::string text;
};

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string why = missing_for_window_tests();
        TRAMOL_SKIP_UNLESS_READY(why);
        dir_ = test::scratch_dir("window");
        screen_.emplace(dir_, kScreenSize, server_options_);
        ASSERT_FALSE(screen_->display().empty()) << "Xvfb did not start: " << read_text(dir_ + "/xvfb.log");
        xdotool({"mousemove", "0", "0"});  // off the window to come, so it opens with no pointer over it
    }

public:
    Output xdotool(const std::vector<std::string>& args)
    {
        test::Program xdotool{"xdotool", args, {{"DISPLAY", screen_->display()}}};
        xdotool.output = dir_ + "/xdotool.out";
        xdotool.errors = dir_ + "/xdotool.err";
        const auto finished = test::run(xdotool, 10s);
        return Output{finished.timed_out ? -1 : finished.status, finished.output};
    }

    // The environment of a program in the window of our X server.
    test::Environment window_env(const std::string& frames)
    {
        return {{"TRAMOL_VIDEO", "window"},  {"TRAMOL_FRAMES", frames},  {"TRAMOL_INPUT", ""},
                {"TRAMOL_MOUSE", ""},        {"TRAMOL_SCALE", ""},       {"DISPLAY", screen_->display()},
                {"WAYLAND_DISPLAY", ""},     {"SDL_VIDEODRIVER", ""},    {"LSAN_OPTIONS", kLeakSuppressions},
                {"TRAMOL_SAVE_DIR", dir_},   {"TRAMOL_RECORD", ""},      {"TRAMOL_SCREENSHOT", ""},
                {"TRAMOL_RECORD_INPUT", ""}, {"TRAMOL_RECORD_SHAPE", ""}};
    }

    // Starts a program and waits for its window, named `title` (and what lasts after it, a
    // hint at the start), to show.
    void start(const std::string& path, const std::string& title, const test::Environment& env = {})
    {
        frames_ = dir_ + "/frames";
        auto all = window_env(frames_);
        for (const auto& [key, value] : env) all[key] = value;
        test::Program program{path, {}, all};
        program.output = dir_ + "/stdout.txt";
        program.errors = dir_ + "/stderr.txt";
        program_.emplace(program);
        ASSERT_TRUE(program_->started()) << "cannot start " << path;
        const auto until = std::chrono::steady_clock::now() + 10s;
        while (window_.empty() && std::chrono::steady_clock::now() < until && program_->running()) {
            std::istringstream ids(xdotool({"search", "--onlyvisible", "--name", "^" + title + "( - .*)?$"}).text);
            ids >> window_;
            if (window_.empty()) std::this_thread::sleep_for(20ms);
        }
        ASSERT_FALSE(window_.empty()) << "no window named " << title << " showed; stderr: " << errors();
        // Wait for the first shown page, so that the program is in its frame loop.
        while (!fs::exists(frames_ + "/000001.png") && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(10ms);
    }

    void start_toy(const std::string& toy, const test::Environment& env = {}) { start(test::toy_path(toy), toy, env); }

    void focus() { ASSERT_EQ(xdotool({"windowfocus", "--sync", window_}).status, 0); }
    void key(const std::string& keys) { ASSERT_EQ(xdotool({"key", keys}).status, 0); }
    void pointer_to(int x, int y)
    {
        ASSERT_EQ(xdotool({"mousemove", "--window", window_, std::to_string(x), std::to_string(y)}).status, 0);
    }

    // The window's place and size on the screen: x, y, width, height.
    std::array<int, 4> geometry()
    {
        std::array<int, 4> g{-1, -1, -1, -1};
        std::istringstream lines(xdotool({"getwindowgeometry", "--shell", window_}).text);
        for (std::string line; std::getline(lines, line);) {
            const auto eq = line.find('=');
            if (eq == std::string::npos) continue;
            const std::string name = line.substr(0, eq);
            const int value = std::atoi(line.c_str() + eq + 1);
            if (name == "X") g[0] = value;
            if (name == "Y") g[1] = value;
            if (name == "WIDTH") g[2] = value;
            if (name == "HEIGHT") g[3] = value;
        }
        return g;
    }

    void resize(int w, int h)
    {
        ASSERT_EQ(xdotool({"windowsize", window_, std::to_string(w), std::to_string(h)}).status, 0);
        const auto until = std::chrono::steady_clock::now() + 5s;
        while ((geometry()[2] != w || geometry()[3] != h) && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(20ms);
    }

    std::optional<int> finish() { return program_->wait(10s); }
    bool still_running() { return program_->running(); }
    std::string errors() { return read_text(dir_ + "/stderr.txt"); }
    std::string output() { return read_text(dir_ + "/stdout.txt"); }
    std::vector<pc::FrameImage> frames() { return test::read_frames(frames_); }
    std::size_t frame_count() { return test::count_frames(frames_); }
    std::string title() { return xdotool({"getwindowname", window_}).text; }
    // Waits up to five seconds for `ready`.
    bool eventually(const std::function<bool()>& ready) { return test::eventually(ready, 5s); }
    // Waits for `count` more pages to be shown: what the program saw before them is in them.
    // (The terrain toy shows no page before its first key; then this just waits.)
    void frames_go_on(std::size_t count = 2)
    {
        const std::size_t before = frame_count();
        eventually([&] { return frame_count() >= before + count; });
    }
    // The window's pixels once it is `width` x `height` and shows a picture (its centre is not
    // black): the picture has reached the X server.
    test::WindowImage shown_picture(int width, int height)
    {
        test::WindowImage image;
        eventually([&] {
            image = test::window_image(display(), window_id());
            return image.width == width && image.height == height && image.at(width / 2, height / 2) != 0;
        });
        return image;
    }
    // Waits for the pages to stop coming (a pause has taken hold).
    void frames_stop()
    {
        eventually([&] {
            const std::size_t before = frame_count();
            std::this_thread::sleep_for(60ms);
            return frame_count() == before;
        });
    }
    const std::string& display() const { return screen_->display(); }
    unsigned long window_id() const { return std::stoul(window_); }

    // Paused after each fling of the chain, the window shows the last page written, at every
    // pixel where it differs from the one before.
    void expect_each_paused_page_shown()
    {
        start_toy("tramol");
        focus();
        auto rgb = [](const pc::FrameImage& page, int x, int y) {
            const auto& c = page.palette[static_cast<std::size_t>(test::at(page, x, y))];
            return static_cast<std::uint32_t>(c[0]) << 16 | c[1] << 8 | c[2];
        };
        for (int round = 0; round < 10; ++round) {
            pointer_to(round % 2 ? 100 : 1100, round % 2 ? 100 : 800);  // the chain is flung across the screen
            std::this_thread::sleep_for(120ms);
            key("F8");
            std::size_t shown = 0;
            ASSERT_TRUE(eventually([&] {
                const std::size_t now = frame_count();
                std::this_thread::sleep_for(100ms);
                return (shown = frame_count()) == now;
            })) << "paused";
            const auto pages = frames();
            ASSERT_GE(pages.size(), 2u);
            const auto& last = pages.back();
            const auto& before = pages[pages.size() - 2];
            const auto image = test::window_image(display(), window_id());
            ASSERT_EQ(image.width, 1280);
            int differing = 0, like_last = 0;
            for (int y = 0; y < 350; ++y)
                for (int x = 0; x < 640; ++x) {
                    if (rgb(last, x, y) == rgb(before, x, y)) continue;
                    ++differing;  // seen where the two pages differ, at the middle of the pixel's block
                    like_last += image.at(x * 2 + 1, static_cast<int>((y + 0.5) * 960 / 350)) == rgb(last, x, y);
                }
            ASSERT_GT(differing, 0) << "the last two pages differ";
            EXPECT_EQ(like_last, differing) << "round " << round << ": of the pixels where page " << shown
                                            << " differs from the one before";
            key("F8");
        }
        key("space");
        ASSERT_EQ(finish(), 0) << errors();
    }

    std::vector<std::string> server_options_;  // more for Xvfb
    std::string dir_, frames_, window_;
    std::optional<VirtualScreen> screen_;
    std::optional<Process> program_;  // declared after the screen: ends before it
};

// ---- The toys' frame loops, to tell where the pointer was in each frame ----

using test::ChainModel;
using test::NetModel;
using test::Pixels;
using test::Position;

// ---- The toys in the window ----

struct Toy {
    std::string name;
    int keys_to_end;  // tramol4 starts its animation at the first key and ends at the next
};

void PrintTo(const Toy& toy, std::ostream* os) { *os << toy.name; }

class ToyInWindow : public WindowTest, public ::testing::WithParamInterface<Toy> {
protected:
    void SetUp() override
    {
        if (!fs::exists(test::toy_path(GetParam().name))) GTEST_SKIP() << GetParam().name << " is not built yet";
        WindowTest::SetUp();
    }
    void press_keys_to_end()
    {
        for (int i = 0; i < GetParam().keys_to_end; ++i) {
            const std::size_t before = frame_count();
            key("space");
            if (i + 1 < GetParam().keys_to_end) eventually([&] { return frame_count() > before; });  // the chain falls
        }
    }
};

TEST_P(ToyInWindow, KeyEndsIt)
{
    start_toy(GetParam().name);
    focus();
    press_keys_to_end();
    EXPECT_EQ(finish(), 0) << errors();
    EXPECT_FALSE(frames().empty());
    EXPECT_EQ(errors(), "");
}

TEST_P(ToyInWindow, ClosingTheWindowEndsIt)
{
    start_toy(GetParam().name);
    ASSERT_TRUE(test::ask_window_to_close(display(), window_id()));
    EXPECT_EQ(finish(), 0) << errors();
    EXPECT_EQ(errors(), "");
}

// The window's own keys never reach the toy: tramol and tramol5 would end at any key.
TEST_P(ToyInWindow, FullscreenKeysDoNotEndIt)
{
    start_toy(GetParam().name);
    focus();
    key("alt+Return");
    key("F11");
    key("alt+KP_Enter");
    std::this_thread::sleep_for(kQuietPeriod);  // nothing to wait for: the toy must not end
    EXPECT_TRUE(still_running()) << "ended at a fullscreen key";
    focus();
    press_keys_to_end();
    EXPECT_EQ(finish(), 0) << errors();
}

INSTANTIATE_TEST_SUITE_P(Toys, ToyInWindow, ::testing::Values(Toy{"tramol", 1}, Toy{"tramol4", 2}, Toy{"tramol5", 1}),
                         [](const auto& info) { return info.param.name; });

// The pointer over the window is the driver's position: mapped from the 1280 x 960 window
// that opens, then from an 800 x 400 one where the picture is 533 x 400 at x 133 between
// black bars, clamped over the bars and outside the window.
template <class Model>
void drag_through_the_window(WindowTest& t, const std::string& toy)
{
    t.start_toy(toy);
    const auto g = t.geometry();
    ASSERT_EQ(g[2], 1280);
    ASSERT_EQ(g[3], 960);
    std::vector<Position> path{{20, 20}};  // where the toy put the pointer
    auto move = [&](int wx, int wy, Position expected) {
        t.pointer_to(wx, wy);
        path.push_back(expected);
        t.frames_go_on(3);  // the driver's position shown for a frame at least
    };
    move(81, 83, {40, 30});  // 81.5 * 640 / 1280, 83.5 * 350 / 960
    move(1279, 959, {639, 349});
    t.resize(800, 400);
    t.frames_go_on();  // the program has seen the new size
    move(50, 200, {0, 175});  // the left bar; 200.5 * 350 / 400
    move(333, 100, {240, 87});  // (333.5 - 133) * 640 / 533, 100.5 * 350 / 400
    move(1100, 180, {639, 157});  // right of the window
    t.focus();
    t.key("space");
    ASSERT_EQ(t.finish(), 0) << t.errors();
    test::expect_pointer_path<Model>(t.frames(), path);
}

TEST_F(WindowTest, PointerDragsLinkZeroOfTheChain) { drag_through_the_window<ChainModel>(*this, "tramol"); }

TEST_F(WindowTest, PointerDragsCornerZeroOfTheNet)
{
    if (!fs::exists(test::toy_path("tramol5"))) GTEST_SKIP() << "tramol5 is not built yet";
    drag_through_the_window<NetModel>(*this, "tramol5");
}

// Unset, the display is the window where an X server answers.
TEST_F(WindowTest, WindowIsTheDefaultWhereAnXServerAnswers)
{
    start_toy("tramol", {{"TRAMOL_VIDEO", ""}});
    focus();
    key("q");
    EXPECT_EQ(finish(), 0) << errors();
}

// ---- Keys and the picture, seen by a probe program ----

std::string probe_path() { return TRAMOL_WINDOW_PROBE; }

TEST_F(WindowTest, KeysGiveWhatTheConsoleGave)
{
    start(probe_path(), "window_probe");
    focus();
    // Modifiers alone and the host's keys (here fullscreen and a screenshot) give nothing.
    for (const char* keys :
         {"a",    "shift+z", "1",  "space", "Escape", "Return", "KP_Enter", "BackSpace", "Tab",        "shift+Tab", "Up", "Left",
          "Next", "Delete",  "F1", "F10",   "F12",    "ctrl+c", "Shift_L",  "Control_L", "alt+Return", "F11",       "q"})
        key(keys);
    ASSERT_EQ(finish(), 0) << errors();
    EXPECT_EQ(output(), "97\n90\n49\n32\n27\n13\n13\n8\n9\n0\n15\n0\n72\n0\n75\n0\n81\n0\n83\n0\n59\n0\n68\n3\n113\n");
}

TEST_F(WindowTest, TypedCharactersBeyondAsciiComeInThePcCharacterSet)
{
    ASSERT_TRUE(test::add_key(display(), "eacute"));  // a key of its own, as on a French keyboard
    start(probe_path(), "window_probe");
    focus();
    key("eacute");
    key("q");
    ASSERT_EQ(finish(), 0) << errors();
    EXPECT_EQ(output(), "130\n113\n");
}

// The probe's colour at emulated pixel (x, y), as the window shows it.
std::uint32_t probe_colour(int x, int y)
{
    const int index = (x / 8 + y / 5) % 16;
    pc::Palette palette;
    palette.set_register(3, 63, 32, 0);
    const pc::Rgb6 c = palette.shown(index);
    return static_cast<std::uint32_t>(pc::to_8_bits(c.r)) << 16 | pc::to_8_bits(c.g) << 8 | pc::to_8_bits(c.b);
}

// The emulated blocks whose centre in the window does not show the block's colour; `place`
// is the picture's x, y, width and height in the window. The first few are reported when
// `report` is set.
int probe_blocks_wrong(const test::WindowImage& image, std::array<int, 4> place, bool report)
{
    int wrong = 0;
    for (int by = 0; by < 70; ++by)
        for (int bx = 0; bx < 80; ++bx) {
            const int wx = place[0] + static_cast<int>((bx * 8 + 4.0) * place[2] / 640);
            const int wy = place[1] + static_cast<int>((by * 5 + 2.5) * place[3] / 350);
            if (image.at(wx, wy) != probe_colour(bx * 8, by * 5) && ++wrong <= 5 && report)
                ADD_FAILURE() << "block (" << bx << ", " << by << ") at (" << wx << ", " << wy << ") shows " << std::hex
                              << image.at(wx, wy) << ", not " << probe_colour(bx * 8, by * 5);
        }
    return wrong;
}

// Every emulated block's centre in the window shows the block's colour.
void expect_probe_picture(const test::WindowImage& image, std::array<int, 4> place)
{
    EXPECT_EQ(probe_blocks_wrong(image, place, true), 0);
}

TEST_F(WindowTest, ThePictureFillsTheWindowAtItsShapeBetweenBlackBars)
{
    start(probe_path(), "window_probe");
    auto image = shown_picture(1280, 960);
    ASSERT_EQ(image.width, 1280);
    ASSERT_EQ(image.height, 960);
    expect_probe_picture(image, {0, 0, 1280, 960});

    // Resized, the window shows what it held until the toy's next refresh draws it anew.
    resize(800, 400);
    eventually([&] {
        image = shown_picture(800, 400);
        return image.width == 800 && probe_blocks_wrong(image, {133, 0, 533, 400}, false) == 0;
    });
    ASSERT_EQ(image.width, 800);
    expect_probe_picture(image, {133, 0, 533, 400});
    for (int y = 0; y < 400; y += 7) {
        EXPECT_EQ(image.at(0, y), 0u);
        EXPECT_EQ(image.at(132, y), 0u);
        EXPECT_EQ(image.at(666, y), 0u);
        EXPECT_EQ(image.at(799, y), 0u);
    }
    ASSERT_TRUE(test::ask_window_to_close(display(), window_id()));
    EXPECT_EQ(finish(), 0);
}

// Sharp scaling: each emulated row covers its share of the real rows (960 / 350 of them)
// and only the one real row across a boundary blends its two neighbours; nearest-neighbour
// scaling would give some rows 2 and some 3, smooth scaling would blur across several.
TEST_F(WindowTest, SharpScalingGivesEveryRowItsShareWithOneBlendedRowBetween)
{
    start(probe_path(), "window_probe");
    const auto image = shown_picture(1280, 960);
    ASSERT_EQ(image.height, 960);
    // Down column 1 the probe shows blocks of 5 emulated rows, each its own colour.
    constexpr int kBlocks = 70;
    std::vector<double> cover(kBlocks, 0.0);
    std::vector<int> blended(kBlocks, 0);  // real rows blending block b - 1 and block b
    for (int y = 0; y < 960; ++y) {
        const std::uint32_t v = image.at(1, y);
        const double e = (y + 0.5) * 350 / 960;
        const int block = static_cast<int>(e) / 5;
        bool pure = false;
        for (int b = std::max(0, block - 1); b <= std::min(kBlocks - 1, block + 1) && !pure; ++b)
            if (v == probe_colour(0, b * 5)) {
                cover[static_cast<std::size_t>(b)] += 1;
                pure = true;
            }
        if (pure) continue;
        const int after = static_cast<int>(std::lround(e / 5));  // the nearest boundary
        ASSERT_GT(after, 0);
        ASSERT_LT(after, kBlocks);
        const std::uint32_t a = probe_colour(0, (after - 1) * 5), b = probe_colour(0, after * 5);
        double share = 0, spread = 0;  // of block after - 1, on the channel that differs most
        for (int shift : {0, 8, 16}) {
            const double ca = (a >> shift) & 255, cb = (b >> shift) & 255, cv = (v >> shift) & 255;
            if (std::abs(ca - cb) > spread) {
                spread = std::abs(ca - cb);
                share = (cv - cb) / (ca - cb);
            }
        }
        EXPECT_GT(share, 0.0) << "row " << y;
        EXPECT_LT(share, 1.0) << "row " << y;
        cover[static_cast<std::size_t>(after - 1)] += share;
        cover[static_cast<std::size_t>(after)] += 1 - share;
        ++blended[static_cast<std::size_t>(after)];
    }
    for (int b = 1; b < kBlocks - 1; ++b) {
        EXPECT_NEAR(cover[static_cast<std::size_t>(b)], 960.0 / kBlocks, 0.1) << "block row " << b;
        EXPECT_LE(blended[static_cast<std::size_t>(b)], 1) << "block row " << b;
    }
    ASSERT_TRUE(test::ask_window_to_close(display(), window_id()));
    EXPECT_EQ(finish(), 0);
}

// Whole multiples: the window opens at 1280 x 1050 and every emulated pixel is a 2 x 3 block
// of its own colour.
TEST_F(WindowTest, IntegerScalingShowsEveryPixelAsAWholeBlock)
{
    start(probe_path(), "window_probe", {{"TRAMOL_SCALE", "integer"}});
    const auto image = shown_picture(1280, 1050);
    ASSERT_EQ(image.width, 1280);
    ASSERT_EQ(image.height, 1050);
    int wrong = 0;
    for (int y = 0; y < 1050; ++y)
        for (int x = 0; x < 1280; ++x)
            if (image.at(x, y) != probe_colour(x / 2, y / 3) && ++wrong <= 5)
                ADD_FAILURE() << "(" << x << ", " << y << ") shows " << std::hex << image.at(x, y);
    EXPECT_EQ(wrong, 0);
    ASSERT_TRUE(test::ask_window_to_close(display(), window_id()));
    EXPECT_EQ(finish(), 0);
}

// ---- The host's keys while playing ----

// None of them reaches the toy, which would end at any key of its own.
TEST_F(WindowTest, ScreenshotRecordingAndPauseKeysActForTheHost)
{
    start_toy("tramol");
    focus();
    key("F12");
    EXPECT_TRUE(eventually([&] { return fs::exists(dir_ + "/tramol-0001.png"); })) << errors();
    EXPECT_TRUE(eventually([&] { return title().find("saved") != std::string::npos; })) << title();
    const auto shot = pc::read_frame_png(dir_ + "/tramol-0001.png");
    ASSERT_TRUE(shot) << "a screenshot is an indexed PNG like the frame files";
    EXPECT_EQ(shot->width, 640);

    key("F9");
    frames_go_on(20);  // recorded for a while
    key("F9");
    EXPECT_TRUE(eventually([&] { return fs::exists(dir_ + "/tramol-0001.gif"); })) << errors();
    const auto recording = pc::read_gif(dir_ + "/tramol-0001.gif");
    ASSERT_TRUE(recording) << "the recording is a whole GIF";
    EXPECT_GE(recording->size(), 3u);

    key("F8");
    frames_stop();
    const std::size_t paused_at = frame_count();
    std::this_thread::sleep_for(kQuietPeriod);  // nothing to wait for: no page may come
    EXPECT_EQ(frame_count(), paused_at) << "paused: no page is shown";
    key("Pause");
    EXPECT_TRUE(eventually([&] { return frame_count() > paused_at + 5; })) << "going on again";

    EXPECT_TRUE(still_running()) << errors();
    key("space");
    ASSERT_EQ(finish(), 0) << errors();
}

// What lasts stays in the title as long as it lasts, well past a notice's moment: the hint
// until a key reaches the toy, paused and recording until they end.
TEST_F(WindowTest, TheHintPausedAndRecordingStayInTheTitleWhileTheyLast)
{
    start_toy("tramol4");
    EXPECT_NE(title().find("a key drops the chain"), std::string::npos) << title();
    focus();
    key("F8");
    key("F9");
    std::this_thread::sleep_for(5500ms);
    EXPECT_NE(title().find("paused"), std::string::npos) << title();
    EXPECT_NE(title().find("recording to"), std::string::npos) << title();
    key("F9");
    key("F8");
    EXPECT_TRUE(eventually([&] { return title().find("recording") == std::string::npos; })) << title();
    EXPECT_TRUE(eventually([&] { return title().find("paused") == std::string::npos; })) << title();
    key("space");  // drops the chain
    EXPECT_TRUE(eventually([&] { return title().find("a key drops") == std::string::npos; })) << title();
    key("space");
    ASSERT_EQ(finish(), 0) << errors();
}

// The tests' X server has no window manager to grant fullscreen: the window covers the
// screen itself, and comes back to where it was.
TEST_F(WindowTest, FullscreenWithoutAWindowManagerCoversTheScreen)
{
    start_toy("tramol5");
    focus();
    const std::string windowed = xdotool({"getwindowgeometry", window_}).text;
    key("F11");
    EXPECT_TRUE(eventually([&] {
        const std::string now = xdotool({"getwindowgeometry", window_}).text;
        return now.find("Position: 0,0") != std::string::npos && now.find("Geometry: 1296x1114") != std::string::npos;
    })) << xdotool({"getwindowgeometry", window_}).text;
    key("F11");
    EXPECT_TRUE(eventually([&] {
        return xdotool({"getwindowgeometry", window_}).text == windowed;
    })) << xdotool({"getwindowgeometry", window_}).text
        << " against " << windowed;
    EXPECT_TRUE(still_running()) << errors();
    key("space");
    ASSERT_EQ(finish(), 0) << errors();
}

// The toy places the driver's cursor at its start and at every start over; the person's
// pointer, elsewhere on the desktop, stays where it is.
TEST_F(WindowTest, ThePointerOffTheWindowIsNeverPulledIn)
{
    start_toy("tramol5");
    focus();
    const std::string before = xdotool({"getmouselocation", "--shell"}).text;
    ASSERT_NE(before.find("X=0\nY=0\n"), std::string::npos) << before;
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(xdotool({"getmouselocation", "--shell"}).text, before) << "at the start";
    key("F5");
    EXPECT_TRUE(eventually([&] { return title().find("started over") != std::string::npos; })) << title();
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(xdotool({"getmouselocation", "--shell"}).text, before) << "after starting over";
    key("space");
    ASSERT_EQ(finish(), 0) << errors();
}

// Paused while the chain swings, the window shows the page the frame files last wrote (the
// page F12 and TRAMOL_SCREENSHOT take), not the one before it; paused again and again, as
// the key may come at any moment of a frame.
TEST_F(WindowTest, PausedTheWindowShowsThePageTheFilesSayIsShown) { expect_each_paused_page_shown(); }

// An X server that shares no memory with its clients (one across a network, say): the window
// draws through SDL's surface then, and shows the same pages.
class WindowWithoutSharedMemory : public WindowTest {
protected:
    void SetUp() override
    {
        server_options_ = {"-extension", "MIT-SHM"};
        WindowTest::SetUp();
    }
};

TEST_F(WindowWithoutSharedMemory, PausedTheWindowShowsThePageTheFilesSayIsShown) { expect_each_paused_page_shown(); }

// Starting over: the toy's first frame again, as a fresh start of the program shows it.
TEST_F(WindowTest, StartingOverShowsTheFirstFrameOfAFreshStart)
{
    start_toy("tramol5");
    focus();
    frames_go_on(20);
    const std::size_t before = frame_count();
    key("F5");
    EXPECT_TRUE(eventually([&] { return frame_count() > before + 10; }));
    EXPECT_TRUE(still_running()) << errors();
    key("space");
    ASSERT_EQ(finish(), 0) << errors();
    const auto shown = frames();
    ASSERT_GT(shown.size(), before + 10);
    std::size_t again = 0;
    for (std::size_t k = before; k < shown.size() && !again; ++k)
        if (shown[k].pixels == shown[0].pixels) again = k;
    ASSERT_NE(again, 0u) << "no frame after the key is the first frame";
    for (std::size_t k = 1; k < 10; ++k)
        EXPECT_TRUE(shown[again + k].pixels == shown[k].pixels) << "frame " << k << " after starting over";
}

// A live run's input, recorded, plays back in the headless display to the frames it showed.
TEST_F(WindowTest, ARecordedLiveRunPlaysBackHeadlessToTheSameFrames)
{
    const std::string script = dir_ + "/live.txt";
    start_toy("tramol", {{"TRAMOL_RECORD_INPUT", script}});
    for (int n = 0; n < 12; ++n) {
        pointer_to(100 + 90 * n, 80 + 60 * (n % 5));
        frames_go_on();
    }
    focus();
    key("space");
    ASSERT_EQ(finish(), 0) << errors();
    const auto live = frames();
    ASSERT_TRUE(fs::exists(script)) << errors();
    const std::string text = read_text(script);
    EXPECT_GT(std::count(text.begin(), text.end(), '\n'), 10) << text;

    test::expect_replay("tramol", script, live, dir_ + "/replay");
}

// ---- Ending without a key ----

struct EndingSignal {
    const char* name;
    int signal_number;
};
void PrintTo(const EndingSignal& ending, std::ostream* out) { *out << ending.name; }

class SignalsEndTheToy : public WindowTest, public ::testing::WithParamInterface<EndingSignal> {};

// Stopped by a signal, the toy says so in its status, and its files are whole.
TEST_P(SignalsEndTheToy, WithTheSignalsStatusAndItsFilesComplete)
{
    start_toy("tramol", {{"TRAMOL_RECORD", dir_ + "/run.gif"}, {"TRAMOL_SCREENSHOT", dir_ + "/last.png"}});
    frames_go_on(20);  // a recording of some frames
    program_->signal(GetParam().signal_number);
    EXPECT_EQ(finish(), 128 + GetParam().signal_number) << errors();
    EXPECT_TRUE(pc::read_frame_png(dir_ + "/last.png")) << "the screenshot of the last page";
    const auto recording = pc::read_gif(dir_ + "/run.gif");
    ASSERT_TRUE(recording) << errors();
    EXPECT_GE(recording->size(), 5u);
    for (const auto& entry : fs::directory_iterator(dir_)) EXPECT_NE(entry.path().filename().string()[0], '.') << entry.path();
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalsEndTheToy,
                         ::testing::Values(EndingSignal{"term", SIGTERM}, EndingSignal{"int", SIGINT},
                                           EndingSignal{"hup", SIGHUP}),
                         [](const auto& info) { return std::string(info.param.name); });

// The X server dies under the toy: it ends at once, says why, and its files are whole.
TEST_F(WindowTest, LosingTheDisplayEndsTheToyAtOnceWithStatusOne)
{
    start_toy("tramol5", {{"TRAMOL_RECORD", dir_ + "/run.gif"}});
    frames_go_on(20);  // a recording of some frames
    screen_->kill_server();
    EXPECT_EQ(program_->wait(2s), 1) << errors();
    EXPECT_NE(errors().find("the display was lost"), std::string::npos) << errors();
    EXPECT_TRUE(pc::read_gif(dir_ + "/run.gif")) << "the recording is whole";
}

// ---- Without a window ----

TEST(WindowSettings, WithoutADisplayServerTheWindowSaysWhy)
{
    if (!TRAMOL_WINDOW_BUILT) GTEST_SKIP() << "this build has no window display";
    const auto run = test::run_program(test::toy_path("tramol"),
                                       {{"TRAMOL_VIDEO", "window"},
                                        {"DISPLAY", ""},
                                        {"WAYLAND_DISPLAY", ""},
                                        {"SDL_VIDEODRIVER", ""},
                                        {"TRAMOL_INPUT", ""},
                                        {"TRAMOL_FRAMES", ""}},
                                       "");
    EXPECT_EQ(run.status, 255);
    EXPECT_NE(run.errors.find("no X11 or Wayland display"), std::string::npos) << run.errors;
    EXPECT_NE(run.errors.find("BGI Error: Graphics not initialized (use 'initgraph')"), std::string::npos) << run.errors;
}

TEST(WindowSettings, AScaleThatIsNotKnownIsRefused)
{
    const auto run = test::run_headless("tramol", "0 key\n", {{"TRAMOL_SCALE", "smooth"}});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.errors,
              "tramol: TRAMOL_SCALE='smooth' is not accepted; use sharp (the default) or integer (whole multiples only), or "
              "leave it unset\n");
    EXPECT_TRUE(run.frames.empty());
}

}  // namespace
