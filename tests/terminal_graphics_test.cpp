// The toys on the terminal display inside real terminals that draw pixels, each on a
// virtual X server of its own (Xvfb): xterm as a VT340 (sixel) and kitty (its graphics
// protocol, with Mesa's software renderer). The pointer drags the toy through the terminal's
// own mouse reports (each place must reach the driver as the window would map it), the toy
// is paused, and the terminal window's pixels are read back and compared with the frame file
// of the page shown; the same check must fail against the page before it. And foot (sixel) under a headless sway, both run as an unprivileged user,
// its screen read back with grim.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <thread>

#include "toy_run.h"
#include "virtual_screen.h"
#include "x_window.h"

extern char** environ;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

bool on_path(const std::string& tool) { return !test::on_path(tool).empty(); }

using test::eventually;
using test::read_text;

// A child process in a process group of its own (tests/support/process.h), killed with its
// children when the test leaves it running; its output and errors in `log`.
class Process : public test::Process {
public:
    Process(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env, const std::string& log,
            int pass_fd = -1)
        : test::Process(program(argv, env, log, pass_fd))
    {}
    static constexpr int kPassedFd = test::kPassedFd;
    int wait() { return test::Process::wait(std::chrono::minutes(5)).value_or(-1); }

private:
    static test::Program program(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                                 const std::string& log, int pass_fd)
    {
        test::Program program(argv[0], {argv.begin() + 1, argv.end()}, env);
        program.output = program.errors = log;
        program.pass_fd = pass_fd;
        program.own_group = true;
        return program;
    }
};

using test::VirtualScreen;  // tests/support/virtual_screen.h

// ---- The terminals ----

constexpr std::uint32_t kBackground = 0x123456;  // a colour no toy shows

struct TerminalKind {
    const char* name;
    const char* program;
    const char* package;
    std::vector<std::string> (*command)(const std::string& script);
    int status_line;  // the window's bottom rows where the status line goes, left out of the picture
    int larger_width, larger_height;  // a window with room for the picture twice as large
    int larger_picture;  // the picture's width there
};

std::vector<std::string> xterm_command(const std::string& script)
{
    return {"xterm", "-ti", "vt340", "-bg", "#123456", "-fg", "white", "-geometry", "120x45+0+0", "-e", "sh", script};
}

std::vector<std::string> kitty_command(const std::string& script)
{
    return {"kitty",
            "--config",
            "NONE",
            "-o",
            "background=#123456",
            "-o",
            "initial_window_width=100c",
            "-o",
            "initial_window_height=40c",
            "-o",
            "remember_window_size=no",
            "sh",
            script};
}

// xterm's sixel images are at most 1000 x 1000 pixels: its picture stays 640 x 480.
const TerminalKind kXterm{"xterm", "xterm", "xterm", xterm_command, 30, 1300, 1000, 640};
const TerminalKind kKittyTerminal{"kitty", "kitty", "kitty", kitty_command, 30, 1400, 1100, 1280};

std::string missing_for(const TerminalKind& terminal)
{
    if (!test::x_window_built()) return "the tests were built without libX11 (Debian package libx11-dev)";
    for (const char* tool : {"Xvfb", "xdotool"})
        if (!on_path(tool)) return std::string(tool) + " is not installed (Debian packages xvfb, xdotool)";
    if (!on_path(terminal.program))
        return std::string(terminal.program) + " is not installed (Debian package " + terminal.package + ")";
    return "";
}

// ---- What the window shows against a frame file ----

struct Box {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    int width() const { return x1 - x0; }
    int height() const { return y1 - y0; }
};

// The picture in the window: everything that is not the terminal's background, above the
// status line.
Box picture_box(const test::WindowImage& image, int status_line)
{
    Box box{image.width, image.height, 0, 0};
    for (int y = 0; y < image.height - status_line; ++y)
        for (int x = 0; x < image.width; ++x) {
            if (image.at(x, y) == kBackground) continue;
            box.x0 = std::min(box.x0, x);
            box.y0 = std::min(box.y0, y);
            box.x1 = std::max(box.x1, x + 1);
            box.y1 = std::max(box.y1, y + 1);
        }
    return box;
}

// Why the window's picture is not `frame`, empty when it is: every pixel the colour of its
// page pixel (the rows repeated in their fixed pattern), black and white exactly, the rest
// within 2 a channel and each index shown as one colour of its own.
std::string differences(const test::WindowImage& image, const Box& box, const pc::FrameImage& frame)
{
    const int scale = box.height() == 350 ? 0 : box.height() / 480;
    if (box.width() != 640 * std::max(scale, 1) || (scale && box.height() != 480 * scale))
        return "a picture of " + std::to_string(box.width()) + " x " + std::to_string(box.height());
    std::map<int, std::uint32_t> shown_as;
    std::map<std::uint32_t, int> index_of;
    long wrong = 0;
    std::string first;
    for (int y = 0; y < box.height(); ++y)
        for (int x = 0; x < box.width(); ++x) {
            const int page_y = scale ? y / scale * 350 / 480 : y, page_x = scale ? x / scale : x;
            const int index = frame.pixels[static_cast<std::size_t>(page_y) * 640 + page_x];
            const auto& want = frame.palette[static_cast<std::size_t>(index)];
            const std::uint32_t got = image.at(box.x0 + x, box.y0 + y);
            bool good = true;
            for (int c = 0; c < 3; ++c) {
                const int channel = static_cast<int>(got >> (16 - 8 * c) & 255);
                const bool exact = want[c] == 0 || want[c] == 255;
                good = good && std::abs(channel - want[c]) <= (exact ? 0 : 2);
            }
            const auto [shown, fresh] = shown_as.emplace(index, got);
            good = good && shown->second == got;
            const auto [owner, new_colour] = index_of.emplace(got, index);
            const auto& owner_colour = frame.palette[static_cast<std::size_t>(owner->second)];
            good = good && (owner->second == index || owner_colour == want);
            if (good) continue;
            if (first.empty()) {
                char text[160];
                std::snprintf(text, sizeof text, "page pixel (%d, %d), index %d, shown as %06x", page_x, page_y, index, got);
                first = text;
            }
            ++wrong;
        }
    return wrong ? std::to_string(wrong) + " pixels differ, the first at " + first : "";
}

// ---- The test ----

struct Case {
    const TerminalKind* terminal;
    const char* toy;
    const char* start_key;  // what makes the toy follow the mouse
    bool resize = false;  // then the window made larger: the picture replaced, as large as fits
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.terminal->name << "/" << c.toy; }

class ToyInGraphicsTerminal : public ::testing::TestWithParam<Case> {};

TEST_P(ToyInGraphicsTerminal, ShowsThePageShownInItsOwnPixels)
{
    const Case& c = GetParam();
    const std::string why = missing_for(*c.terminal);
    if (!why.empty()) {
        if (test::in_ci()) FAIL() << why << "; with CI=true the terminal graphics tests must run, not skip";
        GTEST_SKIP() << why;
    }
    const std::string dir = test::scratch_dir("terminal");
    VirtualScreen screen(dir, "1600x1200");
    ASSERT_FALSE(screen.display().empty()) << read_text(dir + "/xvfb.log");
    const std::string script = dir + "/run.sh";
    std::ofstream(script)
        << "echo $WINDOWID > " << dir << "/windowid.tmp && mv " << dir << "/windowid.tmp " << dir << "/windowid\n"
        << "env -u TMUX -u TRAMOL_TERMINAL_PICTURE -u TRAMOL_INPUT -u TRAMOL_MOUSE TRAMOL_VIDEO=terminal TRAMOL_FRAMES=" << dir
        << "/frames TRAMOL_RECORD_INPUT=" << dir << "/input.txt " << test::toy_path(c.toy) << " 2> " << dir << "/stderr\n"
        << "echo $? > " << dir << "/status.tmp && mv " << dir << "/status.tmp " << dir << "/status\n";
    const std::map<std::string, std::string> env{{"DISPLAY", screen.display()},
                                                 {"WAYLAND_DISPLAY", ""},
                                                 {"LIBGL_ALWAYS_SOFTWARE", "1"},
                                                 {"KITTY_CONFIG_DIRECTORY", dir},
                                                 {"TMUX", ""}};
    Process terminal(c.terminal->command(script), env, dir + "/terminal.log");
    ASSERT_TRUE(eventually([&] { return fs::exists(dir + "/windowid") && fs::exists(dir + "/frames/000001.png"); }))
        << read_text(dir + "/terminal.log") << read_text(dir + "/stderr");
    const std::string window = read_text(dir + "/windowid").substr(0, read_text(dir + "/windowid").find('\n'));
    auto xdotool = [&](std::vector<std::string> args) {
        args.insert(args.begin(), "xdotool");
        Process p(args, env, dir + "/xdotool.log");
        return p.wait();
    };
    ASSERT_EQ(xdotool({"windowfocus", "--sync", window}), 0);
    if (*c.start_key) xdotool({"key", c.start_key});
    const std::pair<int, int> moves[] = {{400, 300}, {150, 120}, {500, 250}};  // window pixels
    for (const auto& [x, y] : moves) {
        xdotool({"mousemove", "--window", window, std::to_string(x), std::to_string(y)});
        std::this_thread::sleep_for(300ms);
    }
    xdotool({"key", "F8"});  // pause: the page stands still
    auto frame_count = [&] {
        std::error_code error;
        return std::distance(fs::directory_iterator(dir + "/frames", error), fs::directory_iterator());
    };
    long before = -1;
    ASSERT_TRUE(eventually([&] {
        const long now = frame_count();
        const bool still = now == before;
        before = now;
        std::this_thread::sleep_for(300ms);
        return still;
    }));
    std::this_thread::sleep_for(500ms);  // for the terminal to draw the last of it
    const auto frames = test::read_frames(dir + "/frames");
    ASSERT_GE(frames.size(), 2u);
    const auto image = test::window_image(screen.display(), std::stoul(window));
    ASSERT_GT(image.width, 0);
    const Box box = picture_box(image, c.terminal->status_line);
    // A pause stops the refreshes: the page last flipped to may not have reached the display
    // yet, so the picture is that page's or the one before.
    auto shown = frames.end() - 1;
    if (!differences(image, box, *shown).empty()) --shown;
    EXPECT_EQ(differences(image, box, *shown), "")
        << "the page shown, frame " << (shown - frames.begin() + 1) << " of " << frames.size() << " (or the one after)";
    // The page before it, where it shows other colours, must not pass.
    auto colours = [](const pc::FrameImage& f) {
        std::vector<std::array<std::uint8_t, 3>> seen;
        for (auto index : f.pixels) seen.push_back(f.palette[index]);
        return seen;
    };
    const auto shown_colours = colours(*shown);
    auto earlier = std::find_if(std::make_reverse_iterator(shown), frames.rend(),
                                [&](const pc::FrameImage& f) { return colours(f) != shown_colours; });
    ASSERT_NE(earlier, frames.rend()) << "the toy's page never changed";
    EXPECT_NE(differences(image, box, *earlier), "") << "the page before passes too";

    // Where the driver was put: each pointer place over the picture, mapped as the window maps
    // its pointer, from the terminal's pixel reports.
    std::vector<std::string> expected;
    for (const auto& [x, y] : moves)
        expected.push_back(std::to_string((2 * (x - box.x0) + 1) * 640 / (2 * box.width())) + " " +
                           std::to_string((2 * (y - box.y0) + 1) * 350 / (2 * box.height())));

    if (c.resize) {
        xdotool({"windowsize", window, std::to_string(c.terminal->larger_width), std::to_string(c.terminal->larger_height)});
        std::this_thread::sleep_for(1500ms);
        const auto larger = test::window_image(screen.display(), std::stoul(window));
        const Box twice = picture_box(larger, c.terminal->status_line);
        EXPECT_EQ(twice.width(), c.terminal->larger_picture) << larger.width << " x " << larger.height;
        EXPECT_EQ(differences(larger, twice, *shown), "") << "after the resize";
    }
    xdotool({"key", "F8"});
    xdotool({"key", "q"});
    ASSERT_TRUE(eventually([&] { return fs::exists(dir + "/status"); })) << read_text(dir + "/stderr");
    EXPECT_EQ(read_text(dir + "/status"), "0\n") << read_text(dir + "/stderr");
    std::vector<std::string> placed;
    std::istringstream lines(read_text(dir + "/input.txt"));
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string time, what, x, y;
        if (words >> time >> what >> x >> y && what == "mouse" && (placed.empty() || placed.back() != x + " " + y))
            placed.push_back(x + " " + y);
    }
    auto at = placed.begin();
    for (const auto& place : expected) {
        at = std::find(at, placed.end(), place);
        EXPECT_NE(at, placed.end()) << "the driver never at " << place << "; input:\n" << read_text(dir + "/input.txt");
    }
}

// ---- foot, under a headless sway ----

// An RGB PNG (grim's screenshot) as a window image.
test::WindowImage read_rgb_png(const std::string& path)
{
    test::WindowImage image;
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str())) return image;
    png.format = PNG_FORMAT_RGB;
    std::vector<std::uint8_t> bytes(PNG_IMAGE_SIZE(png));
    if (!png_image_finish_read(&png, nullptr, bytes.data(), 0, nullptr)) return image;
    image.width = static_cast<int>(png.width);
    image.height = static_cast<int>(png.height);
    for (std::size_t n = 0; n + 2 < bytes.size(); n += 3)
        image.rgb.push_back(static_cast<std::uint32_t>(bytes[n]) << 16 | bytes[n + 1] << 8 | bytes[n + 2]);
    return image;
}

std::string missing_for_foot()
{
    for (const char* tool : {"sway", "foot", "grim", "swaymsg", "setpriv"})
        if (!on_path(tool)) return std::string(tool) + " is not installed (Debian packages sway, foot, grim, util-linux)";
    return "";
}

// The toy is stopped (SIGSTOP, which it cannot see) to hold its picture still, as no keyboard
// reaches a headless compositor; then it is continued and ended with SIGTERM.
TEST(ToyInFoot, ShowsThePageShownInItsOwnPixels)
{
    const std::string why = missing_for_foot();
    if (!why.empty()) {
        if (test::in_ci()) FAIL() << why << "; with CI=true the terminal graphics tests must run, not skip";
        GTEST_SKIP() << why;
    }
    const std::string dir = test::scratch_dir("foot");
    // The sockets' paths must be short: the runtime folder goes in /tmp.
    char runtime_template[] = "/tmp/tramol-foot-XXXXXX";
    ASSERT_NE(mkdtemp(runtime_template), nullptr);
    const std::string runtime = runtime_template;
    struct Removed {
        std::string path;
        ~Removed() { fs::remove_all(path); }
    } removed{runtime};
    // sway and foot are for a person's session, not root's: as root they run as nobody.
    std::vector<std::string> as_user;
    if (geteuid() == 0) {
        as_user = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
        fs::permissions(dir, fs::perms::all);
        ASSERT_EQ(chown(runtime.c_str(), 65534, 65534), 0);
    }
    fs::permissions(runtime, fs::perms::owner_all);
    std::ofstream(dir + "/sway.conf") << "output HEADLESS-1 resolution 1280x1024\ndefault_border none\n";
    const std::string script = dir + "/run.sh";
    std::ofstream(script) << "sh -c 'echo $$ > " << dir << "/pid.tmp && mv " << dir << "/pid.tmp " << dir << "/pid && "
                          << "exec env -u TMUX -u TRAMOL_TERMINAL_PICTURE TRAMOL_VIDEO=terminal TRAMOL_FRAMES=" << dir
                          << "/frames " << test::toy_path("tramol5") << "' 2> " << dir << "/stderr\n"
                          << "echo $? > " << dir << "/status.tmp && mv " << dir << "/status.tmp " << dir << "/status\n";
    std::map<std::string, std::string> env{{"XDG_RUNTIME_DIR", runtime},
                                           {"HOME", dir},
                                           {"DISPLAY", ""},
                                           {"WAYLAND_DISPLAY", ""},
                                           {"TMUX", ""},
                                           {"WLR_BACKENDS", "headless"},
                                           {"WLR_RENDERER", "pixman"},
                                           {"WLR_LIBINPUT_NO_DEVICES", "1"}};
    auto command = [&](std::vector<std::string> args) {
        args.insert(args.begin(), as_user.begin(), as_user.end());
        return args;
    };
    Process sway(command({"sway", "-c", dir + "/sway.conf"}), env, dir + "/sway.log");
    // Its IPC socket comes once it is serving.
    auto serving = [&] {
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(runtime, error))
            if (entry.path().filename().string().rfind("sway-ipc.", 0) == 0) return true;
        return false;
    };
    ASSERT_TRUE(eventually(serving, 10s)) << read_text(dir + "/sway.log");
    std::this_thread::sleep_for(300ms);
    env["WAYLAND_DISPLAY"] = "wayland-1";
    Process foot(command({"foot", "-o", "colors.background=123456", "sh", script}), env, dir + "/foot.log");
    ASSERT_TRUE(eventually([&] { return fs::exists(dir + "/pid") && fs::exists(dir + "/frames/000002.png"); }))
        << read_text(dir + "/foot.log") << read_text(dir + "/stderr");
    const pid_t toy = std::stoi(read_text(dir + "/pid"));
    std::this_thread::sleep_for(1s);  // the net falls and swings
    ASSERT_EQ(kill(toy, SIGSTOP), 0);
    std::this_thread::sleep_for(700ms);  // for foot to draw the last of it
    Process grim(command({"grim", dir + "/screen.png"}), env, dir + "/grim.log");
    ASSERT_EQ(grim.wait(), 0) << read_text(dir + "/grim.log");
    const auto image = read_rgb_png(dir + "/screen.png");
    ASSERT_GT(image.width, 0);
    const auto frames = test::read_frames(dir + "/frames");
    ASSERT_GE(frames.size(), 2u);
    const Box box = picture_box(image, 30);
    auto shown = frames.end() - 1;  // the page last flipped to, or the one before it
    if (!differences(image, box, *shown).empty()) --shown;
    EXPECT_EQ(differences(image, box, *shown), "")
        << "the page shown, frame " << (shown - frames.begin() + 1) << " of " << frames.size();
    auto earlier = std::find_if(std::make_reverse_iterator(shown), frames.rend(),
                                [&](const pc::FrameImage& f) { return f.pixels != shown->pixels; });
    ASSERT_NE(earlier, frames.rend());
    EXPECT_NE(differences(image, box, *earlier), "") << "the page before passes too";
    kill(toy, SIGCONT);
    kill(toy, SIGTERM);
    ASSERT_TRUE(eventually([&] { return fs::exists(dir + "/status"); })) << read_text(dir + "/stderr");
    EXPECT_EQ(read_text(dir + "/status"), std::to_string(128 + SIGTERM) + "\n") << read_text(dir + "/stderr");
}

INSTANTIATE_TEST_SUITE_P(Terminals, ToyInGraphicsTerminal,
                         ::testing::Values(Case{&kXterm, "tramol", ""}, Case{&kXterm, "tramol4", "s"},
                                           Case{&kXterm, "tramol5", "", true}, Case{&kKittyTerminal, "tramol", ""},
                                           Case{&kKittyTerminal, "tramol4", "s"}, Case{&kKittyTerminal, "tramol5", "", true}),
                         [](const auto& info) { return std::string(info.param.terminal->name) + "_" + info.param.toy; });

}  // namespace
