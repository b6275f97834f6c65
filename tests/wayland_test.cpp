// The window display on a real Wayland compositor: a headless sway (software rendering, no
// input devices of its own, no X server), driven through its virtual pointer and keyboard by
// the tests' input client, its output read back with grim. The checks match the X11 window
// tests': the picture, the pointer's mapping, keys, closing, losing the compositor; and what
// only Wayland has: a keyboard plugged in after the start, a HiDPI output, libdecor's
// decorations, a compositor without a seat.
#include <fcntl.h>
#include <png.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include "gif_recording.h"
#include "palette.h"
#include "scaler.h"
#include "toy_models.h"
#include "toy_run.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

bool on_path(const std::string& tool) { return !test::on_path(tool).empty(); }

const std::string kInputClient = TRAMOL_WAYLAND_INPUT;  // empty when it could not be built

// For the sanitizer build: leaks inside the system libraries SDL uses are not ours.
const std::string kLeakSuppressions = "suppressions=" TRAMOL_LSAN_SUPPRESSIONS ":print_suppressions=0:fast_unwind_on_malloc=0";

// Why the Wayland tests cannot run here; empty when they can.
std::string missing_for_wayland_tests()
{
    if (!TRAMOL_WINDOW_BUILT) return "this build has no window display (install libsdl2-dev, then reconfigure)";
    if (!TRAMOL_WAYLAND_WINDOW) return "this build's window has no Wayland buffers (install libwayland-dev, then reconfigure)";
    for (const char* tool : {"sway", "swaymsg", "grim"})
        if (!on_path(tool))
            return std::string(tool) + " is not installed (Debian package " + (tool[0] == 'g' ? "grim" : "sway") + ")";
    if (geteuid() == 0 && !on_path("setpriv"))
        return "setpriv is not installed (Debian package util-linux), and sway will not run as root";
    if (kInputClient.empty()) return "the input client was not built (needs wayland-scanner and libxkbcommon-dev)";
    return "";
}

void skip_or_fail(const std::string& why)
{
    if (test::in_ci()) FAIL() << why << "; with CI=true the Wayland tests must run, not skip";
    GTEST_SKIP() << why;
}

// What a test waits for, it polls for (tests/support/process.h); here within 5s.
bool eventually(const std::function<bool()>& ready, std::chrono::milliseconds limit = 5s)
{
    return test::eventually(ready, limit);
}
using test::read_text;

// A child process (tests/support/process.h), killed when the test leaves it running. With
// `talk`, its standard input and output are pipes to us.
class Process : public test::Process {
public:
    Process(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env, const std::string& out_path,
            const std::string& err_path, bool talk = false)
        : test::Process(program(argv, env, out_path, err_path, talk))
    {}

private:
    static test::Program program(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                                 const std::string& out_path, const std::string& err_path, bool talk)
    {
        test::Program program(argv[0], {argv.begin() + 1, argv.end()}, env);
        program.output = out_path;
        program.errors = err_path;
        program.talk = talk;
        return program;
    }
};

struct Output {
    int status = -1;
    std::string text;
};

// The compositor's picture, read back.
struct Image {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgb;
    std::uint32_t at(int x, int y) const
    {
        const std::uint8_t* p = &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
        return std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8 | p[2];
    }
};

Image read_rgb_png(const std::string& path)
{
    Image image;
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str())) return image;
    png.format = PNG_FORMAT_RGB;
    image.rgb.resize(PNG_IMAGE_SIZE(png));
    if (!png_image_finish_read(&png, nullptr, image.rgb.data(), 0, nullptr)) return Image{};
    image.width = static_cast<int>(png.width);
    image.height = static_cast<int>(png.height);
    return image;
}

// The runtime directory sway serves in: private to the user it runs as (nobody, as sway
// refuses root), who must own it.
std::string make_runtime_dir()
{
    char name[] = "/tmp/tramol-wayland-XXXXXX";
    if (!mkdtemp(name)) return "";
    if (geteuid() == 0) {
        const passwd* nobody = getpwnam("nobody");
        if (!nobody || chown(name, nobody->pw_uid, nobody->pw_gid) != 0) return "";
    }
    chmod(name, 0700);
    return name;
}

// A headless sway on an output of 1296 x 1114 at `scale`: the largest window opens at
// 1280 x 960 there, as on the X11 tests' screen. Windows float without borders at the
// output's top left corner, so that window and output coordinates are the same.
class Compositor {
public:
    Compositor(const std::string& dir, int scale) : dir_(dir), runtime_(make_runtime_dir())
    {
        if (runtime_.empty()) return;
        const std::string config = runtime_ + "/config";
        std::ofstream(config) << "xwayland disable\n"
                              << "output HEADLESS-1 resolution 1296x1114 scale " << scale << "\n"
                              << "default_border none\ndefault_floating_border none\n"
                              << "for_window [title=\".*\"] floating enable, move position 0 0\n";
        chmod(config.c_str(), 0644);
        std::vector<std::string> argv{"sway", "-c", config};
        if (geteuid() == 0) argv.insert(argv.begin(), {"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"});
        server_.emplace(argv,
                        std::map<std::string, std::string>{{"XDG_RUNTIME_DIR", runtime_},
                                                           {"WLR_BACKENDS", "headless"},
                                                           {"WLR_RENDERER", "pixman"},
                                                           {"WLR_LIBINPUT_NO_DEVICES", "1"},
                                                           {"WAYLAND_DISPLAY", ""},
                                                           {"DISPLAY", ""},
                                                           {"SWAYSOCK", ""},
                                                           {"HOME", runtime_}},
                        "/dev/null", dir_ + "/sway.log");
        eventually([&] { return find_sockets(); }, 10s);
    }
    ~Compositor()
    {
        server_.reset();
        std::error_code ignored;
        fs::remove_all(runtime_, ignored);
    }
    bool ready() const { return !socket_.empty() && !ipc_.empty(); }
    std::string log() const { return read_text(dir_ + "/sway.log"); }
    void kill_it() { server_->signal(SIGKILL); }

    // The environment that reaches this compositor and no X server.
    std::map<std::string, std::string> env() const
    {
        return {{"XDG_RUNTIME_DIR", runtime_}, {"WAYLAND_DISPLAY", socket_}, {"DISPLAY", ""}, {"SWAYSOCK", ipc_}};
    }

private:
    bool find_sockets()
    {
        std::error_code error;
        for (auto it = fs::directory_iterator(runtime_, error); !error && it != fs::directory_iterator(); it.increment(error)) {
            const std::string name = it->path().filename().string();
            if (name.rfind("wayland-", 0) == 0 && name.find('.') == std::string::npos) socket_ = name;
            if (name.rfind("sway-ipc", 0) == 0) ipc_ = it->path().string();
        }
        return ready();
    }

    std::string dir_, runtime_, socket_, ipc_;
    std::optional<Process> server_;
};

class WaylandTest : public ::testing::Test {
protected:
    void SetUp() override { start_compositor(1); }

    void start_compositor(int scale)
    {
        const std::string why = missing_for_wayland_tests();
        if (!why.empty()) return skip_or_fail(why);
        dir_ = test::scratch_dir("wayland");
        compositor_.emplace(dir_, scale);
        ASSERT_TRUE(compositor_->ready()) << "sway did not start: " << compositor_->log();
        input_.emplace(std::vector<std::string>{kInputClient, std::to_string(1296 / scale), std::to_string(1114 / scale)},
                       compositor_->env(), "", dir_ + "/input.err", true);
        ASSERT_EQ(input_->ask(""), "ok") << read_text(dir_ + "/input.err");
        // Off the windows to come (they open at the top left corner), so that none opens
        // with the pointer over it.
        pointer_to(1296 / scale - 1, 1114 / scale - 1);
    }

public:
    // Tells the input client; it answers once the compositor has seen it.
    void input(const std::string& command)
    {
        ASSERT_EQ(input_->ask(command), "ok") << command << ": " << read_text(dir_ + "/input.err");
    }
    void key(const std::string& name) { input("key " + name); }
    void pointer_to(int x, int y) { input("move " + std::to_string(x) + " " + std::to_string(y)); }

    Output swaymsg(const std::vector<std::string>& args)
    {
        std::vector<std::string> argv{"swaymsg"};
        argv.insert(argv.end(), args.begin(), args.end());
        Process p(argv, compositor_->env(), dir_ + "/swaymsg.out", dir_ + "/swaymsg.err");
        const auto status = p.wait(10s);
        return Output{status.value_or(-1), read_text(dir_ + "/swaymsg.out")};
    }

    // The window named `title` (and what lasts after it, a hint at the start): x, y, width,
    // height on the output; all -1 while there is none.
    std::array<int, 4> geometry(const std::string& title)
    {
        const std::string tree = swaymsg({"-t", "get_tree"}).text;
        std::array<int, 4> g{-1, -1, -1, -1};
        std::size_t name = tree.find("\"name\": \"" + title + "\"");
        if (name == std::string::npos) name = tree.find("\"name\": \"" + title + " - ");
        if (name == std::string::npos) return g;
        const auto rect = tree.rfind("\"rect\": {", name);  // a node's rect comes before its name
        if (rect == std::string::npos) return g;
        const char* keys[] = {"\"x\": ", "\"y\": ", "\"width\": ", "\"height\": "};
        for (int i = 0; i < 4; ++i) {
            const auto at = tree.find(keys[i], rect);
            if (at != std::string::npos && at < name)
                g[static_cast<std::size_t>(i)] = std::atoi(tree.c_str() + at + std::strlen(keys[i]));
        }
        return g;
    }

    std::map<std::string, std::string> toy_env(const std::string& frames)
    {
        auto env = compositor_->env();
        const std::map<std::string, std::string> settings{
            {"TRAMOL_VIDEO", "window"},  {"TRAMOL_FRAMES", frames},   {"TRAMOL_INPUT", ""},
            {"TRAMOL_MOUSE", ""},        {"TRAMOL_SCALE", ""},        {"SDL_VIDEODRIVER", ""},
            {"TRAMOL_SAVE_DIR", dir_},   {"TRAMOL_RECORD", ""},       {"TRAMOL_SCREENSHOT", ""},
            {"TRAMOL_RECORD_INPUT", ""}, {"TRAMOL_RECORD_SHAPE", ""}, {"LSAN_OPTIONS", kLeakSuppressions}};
        env.insert(settings.begin(), settings.end());
        return env;
    }

    // Starts a program and waits for its window, named `title`, and its first page.
    void start(const std::string& path, const std::string& title, const std::map<std::string, std::string>& env = {})
    {
        title_ = title;
        frames_ = dir_ + "/frames";
        auto all = toy_env(frames_);
        for (const auto& [name, value] : env) all[name] = value;
        program_.emplace(std::vector<std::string>{path}, all, dir_ + "/stdout.txt", dir_ + "/stderr.txt");
        ASSERT_TRUE(program_->started()) << "cannot start " << path;
        if (!title.empty()) {  // "": a window in a nested compositor, which sway does not list
            ASSERT_TRUE(eventually([&] { return geometry(title)[2] > 0 || !program_->running(); }, 10s))
                << "no window named " << title;
        }
        ASSERT_TRUE(program_->running()) << "ended: " << errors();
        ASSERT_TRUE(eventually([&] { return fs::exists(frames_ + "/000001.png"); }, 10s));
    }
    void start_toy(const std::string& toy, const std::map<std::string, std::string>& env = {})
    {
        start(test::toy_path(toy), toy, env);
    }

    void resize(int w, int h)
    {
        // Sway centres a floating window it resizes: it goes back to the corner.
        ASSERT_EQ(swaymsg({"[title=\"^" + title_ + "( - .*)?$\"]", "resize", "set", std::to_string(w), std::to_string(h), ",",
                           "move", "position", "0", "0"})
                      .status,
                  0);
        ASSERT_TRUE(eventually([&] {
            const auto g = geometry(title_);
            return g[0] == 0 && g[1] == 0 && g[2] == w && g[3] == h;
        })) << "the window did not become "
            << w << " x " << h << " at the corner";
    }

    Image capture()
    {
        const std::string file = dir_ + "/shot.png";
        fs::remove(file);
        Process grim({"grim", file}, compositor_->env(), "/dev/null", dir_ + "/grim.err");
        if (grim.wait(10s) != 0) ADD_FAILURE() << "grim: " << read_text(dir_ + "/grim.err");
        return read_rgb_png(file);
    }

    // As a person closes it: the compositor asks the window to close; the toy ends normally.
    void close_window()
    {
        ASSERT_EQ(swaymsg({"[title=\"^" + title_ + "( - .*)?$\"]", "kill"}).status, 0);
        EXPECT_EQ(finish(), 0) << errors();
        EXPECT_EQ(errors(), "");
    }

    std::optional<int> finish() { return program_->wait(10s); }
    std::string errors() { return read_text(dir_ + "/stderr.txt"); }
    std::string output() { return read_text(dir_ + "/stdout.txt"); }
    std::vector<pc::FrameImage> frames() { return test::read_frames(frames_); }

    std::string dir_, frames_, title_;
    std::optional<Compositor> compositor_;
    std::optional<Process> input_;  // after the compositor: ends before it
    std::optional<Process> program_;  // and the program first of all
};

// ---- The picture ----

std::string probe_path() { return TRAMOL_WINDOW_PROBE; }

// The probe's colour at emulated pixel (x, y), as the window shows it.
std::uint32_t probe_colour(int x, int y)
{
    const int index = (x / 8 + y / 5) % 16;
    pc::Palette palette;
    palette.set_register(3, 63, 32, 0);
    const pc::Rgb6 c = palette.shown(index);
    return static_cast<std::uint32_t>(pc::to_8_bits(c.r)) << 16 | pc::to_8_bits(c.g) << 8 | pc::to_8_bits(c.b);
}

// How many of the probe's blocks do not show their colour at their centre, the picture at
// `place` (x, y, width, height in the captured image's pixels).
int wrong_blocks(const Image& image, const pc::window::Rect& place)
{
    int wrong = 0;
    for (int by = 0; by < 70; ++by)
        for (int bx = 0; bx < 80; ++bx) {
            const int x = place.x + static_cast<int>((bx * 8 + 4.0) * place.w / 640);
            const int y = place.y + static_cast<int>((by * 5 + 2.5) * place.h / 350);
            wrong += x >= image.width || y >= image.height || image.at(x, y) != probe_colour(bx * 8, by * 5);
        }
    return wrong;
}

// The probe's picture shows exactly in the window where the compositor put it, at `scale`
// pixels to its units, with black bars beside it.
void expect_probe_picture(WaylandTest& t, const std::string& what, int scale = 1)
{
    const auto g = t.geometry(t.title_);
    const pc::window::Rect window{g[0] * scale, g[1] * scale, g[2] * scale, g[3] * scale};
    const pc::window::Rect inside = pc::window::picture_place(window.w, window.h, false);
    const pc::window::Rect place{window.x + inside.x, window.y + inside.y, inside.w, inside.h};
    Image image;
    EXPECT_TRUE(eventually([&] {
        image = t.capture();
        return image.width > 0 && wrong_blocks(image, place) == 0;
    })) << what
        << ": " << wrong_blocks(image, place) << " of 5600 blocks show another colour";
    for (int y = window.y; y < window.y + window.h && image.width > 0; y += 7) {
        if (place.x > window.x) {
            EXPECT_EQ(image.at(window.x, y), 0u) << what << ": the left bar at row " << y;
        }
        if (place.x + place.w < window.x + window.w) {
            EXPECT_EQ(image.at(window.x + window.w - 1, y), 0u) << what << ": the right bar at row " << y;
        }
    }
}

// In a window, resized, fullscreen (F11) and back (Alt+Enter): every emulated block's centre
// shows its colour, with black bars where the shapes differ. SDL's own window surface is not
// used on Wayland, so turning off its acceleration changes nothing.
TEST_F(WaylandTest, ThePictureIsExactInAWindowResizedAndFullscreen)
{
    input("keyboard");
    start(probe_path(), "window_probe", {{"SDL_FRAMEBUFFER_ACCELERATION", "0"}});
    auto g = geometry("window_probe");
    ASSERT_EQ(g[2], 1280);
    ASSERT_EQ(g[3], 960);
    expect_probe_picture(*this, "the window as it opened");
    resize(800, 400);
    expect_probe_picture(*this, "the window at 800 x 400");
    key("F11");
    ASSERT_TRUE(eventually([&] { return geometry("window_probe")[2] == 1296; })) << "not fullscreen";
    expect_probe_picture(*this, "fullscreen");
    key("alt+Return");
    ASSERT_TRUE(eventually([&] { return geometry("window_probe")[2] == 800; })) << "still fullscreen";
    expect_probe_picture(*this, "back in the window");
    key("q");
    EXPECT_EQ(finish(), 0) << errors();
    EXPECT_EQ(errors(), "");
}

class HiDpiTest : public WaylandTest {
protected:
    void SetUp() override { start_compositor(2); }
};

// At output scale 2 the window gets a buffer of its real pixels: each emulated row covers
// its share of them with one blended row at each boundary, as on X11 at scale 1 (a buffer
// of half the size, doubled by the compositor, would blur two rows at every boundary).
TEST_F(HiDpiTest, ThePictureIsSharpAtTheOutputsScale)
{
    start(probe_path(), "window_probe");
    const auto g = geometry("window_probe");  // in the compositor's units: half the pixels
    ASSERT_GT(g[2], 0);
    const pc::window::Rect window{g[0] * 2, g[1] * 2, g[2] * 2, g[3] * 2};
    expect_probe_picture(*this, "at scale 2", 2);
    const Image image = capture();
    ASSERT_EQ(image.width, 1296);
    pc::window::Rect place = pc::window::picture_place(window.w, window.h, false);
    place.x += window.x;
    place.y += window.y;
    const int x = place.x + 1;  // down column 1 the probe shows blocks of 5 rows, each its own colour
    int blended = 0;
    for (int y = place.y; y < place.y + place.h; ++y) {
        const std::uint32_t v = image.at(x, y);
        const int block = static_cast<int>((y - place.y + 0.5) * 350 / place.h) / 5;
        bool pure = false;
        for (int b = std::max(0, block - 1); b <= std::min(69, block + 1); ++b) pure = pure || v == probe_colour(0, b * 5);
        blended += !pure;
    }
    // One row at most between each two of the 70 blocks; a doubled half-size buffer gives two.
    EXPECT_LE(blended, 69);
    EXPECT_GT(blended, 0) << "sharp scaling blends a row at each boundary";
    close_window();
}

// ---- The pointer ----

// The X11 tests' drag, then (with `leaving`) out of the window with no button held and
// back, and out with a button held. The chain model follows only the shorter drag: the
// chain's swings after it take links off the screen, where the model draws them otherwise.
template <class Model>
void drag_through_the_window(WaylandTest& t, const std::string& toy, bool leaving)
{
    t.input("keyboard");
    t.start_toy(toy);
    const auto g = t.geometry(toy);
    ASSERT_EQ(g[2], 1280);
    ASSERT_EQ(g[3], 960);
    std::vector<test::Position> path{{20, 20}};  // where the toy put the pointer
    auto move = [&](int wx, int wy, std::optional<test::Position> expected) {
        t.pointer_to(wx, wy);
        if (expected) path.push_back(*expected);
        std::this_thread::sleep_for(250ms);
    };
    std::this_thread::sleep_for(200ms);
    move(81, 83, test::Position{40, 30});  // 81.5 * 640 / 1280, 83.5 * 350 / 960
    move(1279, 959, test::Position{639, 349});
    t.resize(800, 400);
    move(50, 200, test::Position{0, 175});  // the left bar; 200.5 * 350 / 400
    move(333, 100, test::Position{240, 87});  // (333.5 - 133) * 640 / 533, 100.5 * 350 / 400
    if (leaving) {
        move(500, 180, test::Position{441, 157});
        move(650, 180, test::Position{621, 157});
        // Out of the window by its right edge, no button held: at that edge, as X11's last
        // report puts it (Wayland reports nothing past the window).
        move(1100, 180, test::Position{639, 157});
        // In again, and out with a button held: the compositor goes on reporting the pointer
        // outside, clamped.
        move(700, 300, test::Position{639, 262});
        t.input("button down");
        move(1100, 20, test::Position{639, 17});
        t.input("button up");
        std::this_thread::sleep_for(100ms);
    }
    t.key("space");
    ASSERT_EQ(t.finish(), 0) << t.errors();
    EXPECT_EQ(t.errors(), "");
    test::expect_pointer_path<Model>(t.frames(), path);
}

TEST_F(WaylandTest, PointerDragsLinkZeroOfTheChain) { drag_through_the_window<test::ChainModel>(*this, "tramol", false); }
TEST_F(WaylandTest, PointerDragsCornerZeroOfTheNetAndLeavesAsOnX11)
{
    drag_through_the_window<test::NetModel>(*this, "tramol5", true);
}

// At output scale 2 the pointer comes in the compositor's units and the picture is in real
// pixels, twice as many: each place maps to the emulated pixel under it.
TEST_F(HiDpiTest, ThePointerMapsToTheEmulatedPixelUnderIt)
{
    input("keyboard");
    start_toy("tramol5");
    const auto g = geometry("tramol5");
    ASSERT_GT(g[2], 0);
    const pc::window::Rect place = pc::window::picture_place(g[2] * 2, g[3] * 2, false);
    auto emulated = [](double real, int start, int length, int screen) {
        return std::clamp(static_cast<int>(std::floor((real - start) * screen / length)), 0, screen - 1);
    };
    std::vector<test::Position> path{{20, 20}};
    std::this_thread::sleep_for(200ms);
    for (const auto& [wx, wy] : {std::pair{81, 83}, {300, 200}, {g[2] - 1, g[3] - 1}}) {
        pointer_to(wx, wy);
        path.push_back({emulated((wx + 0.5) * 2, place.x, place.w, 640), emulated((wy + 0.5) * 2, place.y, place.h, 350)});
        std::this_thread::sleep_for(250ms);
    }
    key("space");
    ASSERT_EQ(finish(), 0) << errors();
    EXPECT_EQ(errors(), "");
    test::expect_pointer_path<test::NetModel>(frames(), path);
}

// A live run's input, recorded, plays back in the headless display to the frames it showed.
TEST_F(WaylandTest, ARecordedLiveRunPlaysBackHeadlessToTheSameFrames)
{
    input("keyboard");
    const std::string script = dir_ + "/live.txt";
    start_toy("tramol", {{"TRAMOL_RECORD_INPUT", script}});
    for (int n = 0; n < 12; ++n) {
        pointer_to(100 + 90 * n, 80 + 60 * (n % 5));
        std::this_thread::sleep_for(60ms);
    }
    key("space");
    ASSERT_EQ(finish(), 0) << errors();
    const auto live = frames();
    const std::string text = read_text(script);
    EXPECT_GT(std::count(text.begin(), text.end(), '\n'), 10) << text;
    test::expect_replay("tramol", script, live, dir_ + "/replay");
}

// ---- Keys ----

struct KeyboardArrival {
    const char* name;
    bool at_start;
};
void PrintTo(const KeyboardArrival& k, std::ostream* out) { *out << k.name; }

class KeysInTheWindow : public WaylandTest, public ::testing::WithParamInterface<KeyboardArrival> {};

// The bytes the console gives, whether the seat had a keyboard when the toy started or one
// was plugged in later (SDL then takes the desktop for a touch screen and starts no text).
TEST_P(KeysInTheWindow, GiveWhatTheConsoleGave)
{
    if (GetParam().at_start) input("keyboard");
    start(probe_path(), "window_probe");
    if (!GetParam().at_start) input("keyboard");
    // A keyboard plugged in reaches the window once SDL has taken it up: 'a' until it comes.
    EXPECT_TRUE(eventually([&] {
        key("a");
        std::this_thread::sleep_for(30ms);
        return output().rfind("97\n", 0) == 0;
    })) << "no key reached the window";
    for (const char* name :
         {"shift+z", "1",    "space",  "Escape", "Return", "KP_Enter", "BackSpace", "Tab",     "shift+Tab", "Up",
          "Left",    "Next", "Delete", "F1",     "F10",    "F12",      "ctrl+c",    "Shift_L", "Control_L", "q"})
        key(name);
    ASSERT_EQ(finish(), 0) << errors();
    std::string shown = output();
    while (shown.rfind("97\n97\n", 0) == 0) shown.erase(0, 3);
    EXPECT_EQ(shown, "97\n90\n49\n32\n27\n13\n13\n8\n9\n0\n15\n0\n72\n0\n75\n0\n81\n0\n83\n0\n59\n0\n68\n3\n113\n");
    EXPECT_EQ(errors(), "");
}

INSTANTIATE_TEST_SUITE_P(Keyboards, KeysInTheWindow,
                         ::testing::Values(KeyboardArrival{"PresentAtStart", true}, KeyboardArrival{"PluggedInLater", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Ending ----

TEST_F(WaylandTest, ClosingTheWindowEndsTheToyWithStatusZero)
{
    start_toy("tramol5");
    std::this_thread::sleep_for(200ms);
    close_window();
}

// The compositor dies under a recording toy: it ends at once with status 1, says why, and
// its files are whole.
TEST_F(WaylandTest, LosingTheCompositorEndsTheToyWithStatusOneAndAWholeRecording)
{
    start_toy("tramol5", {{"TRAMOL_RECORD", dir_ + "/run.gif"}});
    std::this_thread::sleep_for(300ms);
    compositor_->kill_it();
    EXPECT_EQ(program_->wait(3s), 1) << errors();
    EXPECT_NE(errors().find("the display was lost"), std::string::npos) << errors();
    const auto recording = pc::read_gif(dir_ + "/run.gif");
    ASSERT_TRUE(recording) << "the recording is whole";
    EXPECT_GE(recording->size(), 5u);
    for (const auto& entry : fs::directory_iterator(dir_)) EXPECT_NE(entry.path().filename().string()[0], '.') << entry.path();
}

// ---- Decorations, and a compositor that cannot serve a window ----

// Weston serving `socket` in the runtime directory of `env`, as nobody when we are root;
// `args` choose its backend. False when its socket did not come.
bool start_weston(std::optional<Process>& weston, std::map<std::string, std::string> env, const std::string& socket,
                  const std::vector<std::string>& args, const std::string& log)
{
    std::vector<std::string> argv{"weston", "--socket=" + socket, "--idle-time=0"};
    argv.insert(argv.end(), args.begin(), args.end());
    if (geteuid() == 0) argv.insert(argv.begin(), {"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"});
    env["HOME"] = env["XDG_RUNTIME_DIR"];
    env["DISPLAY"] = "";
    weston.emplace(argv, env, "/dev/null", log);
    return eventually([&] { return fs::exists(env["XDG_RUNTIME_DIR"] + "/" + socket); }, 10s);
}

// Where in `image` the probe's picture of w x h pixels shows, exactly.
std::optional<pc::window::Rect> find_probe(const Image& image, int w, int h)
{
    for (int y = 0; y + h <= image.height; ++y)
        for (int x = 0; x + w <= image.width; ++x) {
            bool first_row = true;
            for (int b = 0; b < 16 && first_row; ++b)
                first_row = image.at(x + (b * 8 + 4) * w / 640, y + 5 * h / 700) == probe_colour(b * 8, 0);
            if (first_row && wrong_blocks(image, {x, y, w, h}) == 0) return pc::window::Rect{x, y, w, h};
        }
    return std::nullopt;
}

// Where the compositor draws no decorations (weston, here nested in sway), libdecor's plugin
// does (the package depends on it): a title bar across the top of the picture. Nothing is
// said on standard error.
TEST_F(WaylandTest, LibdecorDecoratesTheWindowWhereTheCompositorDoesNotWithoutAWord)
{
    if (!on_path("weston")) return skip_or_fail("weston is not installed (Debian package weston)");
    std::optional<Process> weston;
    ASSERT_TRUE(start_weston(weston, compositor_->env(), "wayland-nested",
                             {"--backend=wayland-backend.so", "--use-pixman", "--width=1000", "--height=900"},
                             dir_ + "/weston.log"))
        << read_text(dir_ + "/weston.log");
    // Weston shows black until its desktop (background and panel) is up, and opens windows in
    // the room the panel leaves, so the probe waits for the desktop. Weston's own pointer starts
    // over where a window may open; it is parked on the panel, so that no cursor hides the picture.
    std::array<int, 4> frame{};
    ASSERT_TRUE(eventually([&] { return (frame = geometry("Weston Compositor"))[2] > 0; }, 10s)) << "no window of weston's";
    ASSERT_TRUE(eventually(
        [&] {
            const Image shown = capture();
            if (shown.width == 0) return false;
            const std::uint32_t middle = shown.at(frame[0] + frame[2] / 2, frame[1] + frame[3] / 2);
            return middle != 0 && middle != shown.at(shown.width - 1, 0);  // nor sway's own background
        },
        20s))
        << "weston's desktop did not show";
    pointer_to(frame[0] + frame[2] / 2, frame[1] + 40);  // below weston's title bar, on its panel
    input("keyboard");
    start(probe_path(), "", {{"WAYLAND_DISPLAY", "wayland-nested"}});
    std::optional<pc::window::Rect> place;
    Image image;
    EXPECT_TRUE(eventually([&] {
        image = capture();
        return (place = find_probe(image, 984, 738)).has_value();  // the largest window in 1000 x 900
    })) << "the picture is not in weston's output";
    if (place) {
        ASSERT_GE(place->y, 8) << "no room above the picture";
        std::map<std::uint32_t, int> colours;  // along a row just above the picture
        for (int x = place->x; x < place->x + place->w; x += 4) ++colours[image.at(x, place->y - 4)];
        int most = 0;
        for (const auto& [colour, n] : colours) most = std::max(most, n);
        // At least half of it: the title, with its hint, takes the rest.
        EXPECT_GE(most, place->w / 4 / 2) << "no title bar of one colour above the picture";
    }
    EXPECT_TRUE(eventually([&] {
        key("q");
        return !program_->running();
    })) << "the keys did not reach the window through weston";
    EXPECT_EQ(finish(), 0) << errors();
    EXPECT_EQ(errors(), "");
}

// A compositor with no seat (weston's headless backend) is refused in one line, not a crash.
TEST(WaylandWithoutASeat, IsRefusedWithStatusOne)
{
    if (const std::string why = missing_for_wayland_tests(); !why.empty()) return skip_or_fail(why);
    if (!on_path("weston")) return skip_or_fail("weston is not installed (Debian package weston)");
    const std::string dir = test::scratch_dir("wayland_seatless");
    const std::string runtime = make_runtime_dir();
    ASSERT_FALSE(runtime.empty());
    std::optional<Process> weston;
    ASSERT_TRUE(start_weston(weston, {{"XDG_RUNTIME_DIR", runtime}, {"WAYLAND_DISPLAY", ""}}, "wayland-seatless",
                             {"--backend=headless-backend.so"}, dir + "/weston.log"))
        << read_text(dir + "/weston.log");
    const auto run = test::run_program(test::toy_path("tramol5"),
                                       {{"TRAMOL_VIDEO", "window"},
                                        {"XDG_RUNTIME_DIR", runtime},
                                        {"WAYLAND_DISPLAY", "wayland-seatless"},
                                        {"DISPLAY", ""},
                                        {"SDL_VIDEODRIVER", ""},
                                        {"TRAMOL_INPUT", ""},
                                        {"TRAMOL_FRAMES", ""}},
                                       "");
    EXPECT_EQ(run.status, 1) << run.errors;
    EXPECT_NE(run.errors.find("the compositor offers no seat"), std::string::npos) << run.errors;
    EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1) << run.errors;
    std::error_code ignored;
    fs::remove_all(runtime, ignored);
}

}  // namespace
