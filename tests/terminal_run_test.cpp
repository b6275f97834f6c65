// The toys in a real terminal: tmux runs each one in a detached pane of a known size, the
// test sends mouse reports and keys into the pane, reads the picture back from the pane and
// the toy's frame files, and checks that the pane is a plain shell terminal afterwards. A
// stop in a terminal that answers late is played out in a pseudo-terminal of the test's own.
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "gif_recording.h"
#include "toy_models.h"
#include "toy_run.h"

namespace fs = std::filesystem;

namespace {

std::string shell_quote(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// Runs a shell command and gives its standard output.
std::string output_of(const std::string& command) { return test::run({"/bin/sh", {"-c", command}, {}}).output; }

using test::read_text;

using test::eventually;

void pause_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

bool tmux_available() { return !test::on_path("tmux").empty(); }

// One tmux server of our own with one pane that runs a toy from a small script: the script
// notes the terminal settings before and after, the toy's pid and its exit status.
class TmuxPane {
public:
    TmuxPane(const std::string& toy, int columns, int rows, const std::string& dir, const std::string& extra_env = "")
        : socket_("tramol-test-" + std::to_string(getpid()) + "-" + std::to_string(++count_)), dir_(dir)
    {
        std::ofstream(dir_ + "/run.sh") << "ulimit -c 0\n"
                                        << "stty -a > " << dir_ << "/stty-before\n"
                                        << "sh -c 'echo $$ > " << dir_
                                        << "/pid; exec env -u TRAMOL_INPUT -u TRAMOL_MOUSE -u COLORTERM "
                                        << "TRAMOL_VIDEO=terminal TRAMOL_FRAMES=" << dir_ << "/frames " << extra_env << " "
                                        << test::toy_path(toy) << "' 2> " << dir_ << "/stderr\n"
                                        << "echo $? > " << dir_ << "/status.tmp\n"
                                        << "stty -a > " << dir_ << "/stty-after\n"
                                        << "mv " << dir_ << "/status.tmp " << dir_ << "/status\n"
                                        << "exec sleep 3600\n";
        tmux("new-session -d -x " + std::to_string(columns) + " -y " + std::to_string(rows) + " -s toy " +
             shell_quote("sh " + dir_ + "/run.sh"));
    }
    // A toy that has not ended is killed, not only hung up on: one stuck past its end would
    // outlive the test and load every test after it.
    ~TmuxPane()
    {
        if (const pid_t toy = fs::exists(dir_ + "/pid") ? pid() : 0; toy > 0 && !fs::exists(dir_ + "/status")) kill(toy, SIGKILL);
        tmux("kill-server");
    }

    std::string tmux(const std::string& arguments) const
    {
        return output_of("env -u TMUX tmux -f /dev/null -L " + socket_ + " " + arguments + " 2>/dev/null");
    }
    std::string flag(const std::string& name) const
    {
        auto value = tmux("display-message -p -t toy " + shell_quote("#{" + name + "}"));
        while (!value.empty() && value.back() == '\n') value.pop_back();
        return value;
    }
    std::string capture() const { return tmux("capture-pane -p -t toy"); }
    // Bytes into the pane as the terminal would send them.
    void send_bytes(const std::string& bytes) const
    {
        std::string hex;
        char digits[4];
        for (unsigned char c : bytes) {
            std::snprintf(digits, sizeof digits, " %02x", c);
            hex += digits;
        }
        tmux("send-keys -t toy -H" + hex);
    }
    void send_key(const std::string& name) const { tmux("send-keys -t toy " + name); }
    void resize(int columns, int rows) const
    {
        tmux("resize-window -t toy -x " + std::to_string(columns) + " -y " + std::to_string(rows));
    }

    bool started() const
    {
        return eventually([&] { return flag("alternate_on") == "1" && fs::exists(dir_ + "/frames/000001.png"); });
    }
    bool ended() const
    {
        return eventually([&] { return fs::exists(dir_ + "/status"); });
    }
    int status() const { return std::atoi(read_text(dir_ + "/status").c_str()); }
    pid_t pid() const { return std::atoi(read_text(dir_ + "/pid").c_str()); }
    std::string tty_settings() const { return output_of("stty -a -F " + flag("pane_tty")); }

    // The pane is as a shell left it: main screen, no mouse reports, cursor shown, lines wrap.
    std::string modes() const
    {
        return flag("alternate_on") + flag("mouse_any_flag") + flag("mouse_button_flag") + flag("mouse_standard_flag") +
            flag("mouse_sgr_flag") + flag("cursor_flag") + flag("wrap_flag");
    }
    static constexpr const char* kShellModes = "0000011";
    static constexpr const char* kToyModes = "1100100";  // all motion (1003) replaces the other two

    // The newest frame the toy has finished writing.
    std::optional<pc::FrameImage> settled_frame() const
    {
        std::vector<fs::path> files;
        for (const auto& entry : fs::directory_iterator(dir_ + "/frames")) files.push_back(entry.path());
        std::sort(files.begin(), files.end());
        if (files.size() < 2) return std::nullopt;
        return pc::read_frame_png(files[files.size() - 2].string());
    }
    std::size_t frame_count() const { return test::count_frames(dir_ + "/frames"); }
    std::vector<pc::FrameImage> all_frames() const { return test::read_frames(dir_ + "/frames"); }

    const std::string& dir() const { return dir_; }

private:
    static inline int count_ = 0;
    std::string socket_;
    std::string dir_;
};

int count_half_blocks(const std::string& text)
{
    int count = 0;
    for (const char* block : {"\u2580", "\u2584", "\u2588"})
        for (size_t at = text.find(block); at != std::string::npos; at = text.find(block, at + 1)) ++count;
    return count;
}

bool has_word(const std::string& text, const std::string& word)
{
    std::istringstream words(text);
    for (std::string w; words >> w;)
        if (w == word) return true;
    return false;
}

// Whether `colour` is drawn within two pixels of (x, y): the toys move their pinned point by
// one step after pinning it, so even at rest it may sit a little off the mouse.
bool drawn_near(const pc::FrameImage& frame, int x, int y, int colour)
{
    for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx) {
            const int px = x + dx, py = y + dy;
            if (px >= 0 && py >= 0 && px < frame.width && py < frame.height && test::at(frame, px, py) == colour) return true;
        }
    return false;
}

std::string sgr_motion(int column, int row) { return "\x1b[<35;" + std::to_string(column) + ";" + std::to_string(row) + "M"; }

class TerminalTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (tmux_available()) return;
        if (test::in_ci()) FAIL() << "tmux is missing: the terminal tests must run in CI (Debian package tmux)";
        GTEST_SKIP() << "tmux is not installed";
    }
    static bool built(const std::string& toy) { return fs::exists(test::toy_path(toy)); }
};

// ---------------------------------------------------------------------------------------

struct ToyCase {
    const char* toy;
    const char* start_keys;  // what makes the toy follow the mouse
    // Checks that the frames follow the mouse from (20, 20) to `to` exactly, or null: the
    // picture changes where the mouse went.
    void (*expect_path)(const std::vector<pc::FrameImage>& frames, const test::Position& to);
};

template <class Model>
void exact_path(const std::vector<pc::FrameImage>& frames, const test::Position& to)
{
    test::expect_pointer_path<Model>(frames, {{20, 20}, to});
}

void PrintTo(const ToyCase& c, std::ostream* out) { *out << c.toy; }

class ToyInTerminal : public TerminalTest, public ::testing::WithParamInterface<ToyCase> {};

TEST_P(ToyInTerminal, ShowsPictureFollowsMouseAndEndsOnKey)
{
    const ToyCase& c = GetParam();
    if (!built(c.toy)) GTEST_SKIP() << c.toy << " is not built yet";
    TmuxPane pane(c.toy, 160, 60, test::scratch_dir("pane"));
    ASSERT_TRUE(pane.started()) << read_text(pane.dir() + "/stderr");
    EXPECT_EQ(pane.modes(), TmuxPane::kToyModes);
    EXPECT_TRUE(has_word(pane.tty_settings(), "-echo"));
    EXPECT_TRUE(eventually([&] { return count_half_blocks(pane.capture()) >= 20; })) << pane.capture();

    if (*c.start_keys) pane.send_key(c.start_keys);
    // Cell (151, 3) of a 160 x 60 picture has its centre at pixel (602, 14), where nothing
    // is drawn unless the mouse is there.
    const auto first = pane.all_frames().front();
    const std::size_t shown = pane.frame_count();
    pane.send_bytes(sgr_motion(151, 3));
    if (c.expect_path) {
        // Frames, not time: on a busy machine the wait is only longer.
        EXPECT_TRUE(eventually([&] { return pane.frame_count() >= shown + 35; }));
    } else {
        EXPECT_TRUE(eventually([&] {
            const auto frame = pane.settled_frame();
            return frame && test::at(*frame, 602, 14) != test::at(first, 602, 14);
        }));
    }
    pane.send_key("x");
    ASSERT_TRUE(pane.ended());
    EXPECT_EQ(pane.status(), 0) << read_text(pane.dir() + "/stderr");
    if (c.expect_path) c.expect_path(pane.all_frames(), {602, 14});
    EXPECT_EQ(pane.modes(), TmuxPane::kShellModes);
    EXPECT_EQ(read_text(pane.dir() + "/stty-after"), read_text(pane.dir() + "/stty-before"));
    // No answer of the terminal to the toy's last queries reaches the shell after the end.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(pane.capture().find("^["), std::string::npos) << pane.capture();
}

INSTANTIATE_TEST_SUITE_P(Toys, ToyInTerminal,
                         ::testing::Values(ToyCase{"tramol", "", exact_path<test::ChainModel>}, ToyCase{"tramol4", "s", nullptr},
                                           ToyCase{"tramol5", "", exact_path<test::NetModel>}),
                         [](const auto& info) { return std::string(info.param.toy); });

// ---------------------------------------------------------------------------------------
// Input, with the chain toy: link 0 is drawn in colour 15 on the mouse once the chain has
// come to rest (while it swings, each frame moves it off its pin). Every place is further
// from the chain's fixed end (300, 100) than the chain is long, so only link 0 gets there.

TEST_F(TerminalTest, MouseReportsMapToPixelsAndRepliesAreNoKeys)
{
    TmuxPane pane("tramol", 160, 60, test::scratch_dir("pane"));
    ASSERT_TRUE(pane.started()) << read_text(pane.dir() + "/stderr");
    struct Move {
        const char* what;
        std::string reports;
        int x, y;
    };
    const Move moves[] = {
        {"motion with no button", sgr_motion(151, 3), 602, 14},
        {"drag with the left button", "\x1b[<0;140;5M\x1b[<32;11;56M", 42, 323},
        {"release, then the wheel", "\x1b[<0;11;56m\x1b[<64;1;1M", 2, 2},
        {"past the edge", "\x1b[<35;300;200M", 639, 349},
        // Terminal replies between the reports: device attributes, a mode report, a colour,
        // a cursor position, a status; none of them is a key.
        {"replies", "\x1b[?62;22c\x1b[?2026;2$y\x1b]11;rgb:0000/0000/0000\x1b\\\x1b[12;40R\x1b[0n" + sgr_motion(151, 3), 602, 14},
    };
    for (const auto& move : moves) {
        pane.send_bytes(move.reports);
        EXPECT_TRUE(eventually([&] {
            const auto frame = pane.settled_frame();
            return frame && drawn_near(*frame, move.x, move.y, 15);
        })) << move.what;
    }
    EXPECT_FALSE(fs::exists(pane.dir() + "/status")) << "a reply was taken for a key";

    // A smaller terminal: 100 x 40 holds a 100 x 38 picture from row 1; cell (95, 3) is
    // its pixel (604, 13).
    pane.resize(100, 40);
    pause_ms(300);
    pane.send_bytes(sgr_motion(95, 3));
    EXPECT_TRUE(eventually([&] {
        const auto frame = pane.settled_frame();
        return frame && drawn_near(*frame, 604, 13, 15);
    })) << "after a resize";
    pane.send_key("q");
    ASSERT_TRUE(pane.ended());
    EXPECT_EQ(pane.status(), 0);
}

struct EndingKey {
    const char* name;
    std::string bytes;
};
void PrintTo(const EndingKey& key, std::ostream* out) { *out << key.name; }

class KeysEndTheToy : public TerminalTest, public ::testing::WithParamInterface<EndingKey> {};

TEST_P(KeysEndTheToy, WithStatusZero)
{
    TmuxPane pane("tramol", 80, 30, test::scratch_dir("pane"));
    ASSERT_TRUE(pane.started()) << read_text(pane.dir() + "/stderr");
    pane.send_bytes(GetParam().bytes);
    ASSERT_TRUE(pane.ended());
    EXPECT_EQ(pane.status(), 0);
    EXPECT_EQ(pane.modes(), TmuxPane::kShellModes);
}

INSTANTIATE_TEST_SUITE_P(Keys, KeysEndTheToy,
                         ::testing::Values(EndingKey{"letter", "q"}, EndingKey{"lone_esc", "\x1b"}, EndingKey{"ctrl_c", "\x03"},
                                           EndingKey{"enter", "\r"}, EndingKey{"f1", "\x1bOP"}, EndingKey{"up", "\x1b[A"},
                                           EndingKey{"delete", "\x1b[3~"}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------
// The terminal comes back on every way out.

struct Ending {
    const char* name;
    int signal_number;
    int status;
};
void PrintTo(const Ending& ending, std::ostream* out) { *out << ending.name; }

class SignalsRestoreTerminal : public TerminalTest, public ::testing::WithParamInterface<Ending> {};

TEST_P(SignalsRestoreTerminal, AndEndTheToyAsTheSignalDoes)
{
    TmuxPane pane("tramol", 80, 30, test::scratch_dir("pane"));
    ASSERT_TRUE(pane.started()) << read_text(pane.dir() + "/stderr");
    ASSERT_EQ(kill(pane.pid(), GetParam().signal_number), 0);
    ASSERT_TRUE(pane.ended());
    EXPECT_EQ(pane.status(), GetParam().status);
    EXPECT_EQ(pane.modes(), TmuxPane::kShellModes);
    EXPECT_EQ(read_text(pane.dir() + "/stty-after"), read_text(pane.dir() + "/stty-before"));
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalsRestoreTerminal,
                         ::testing::Values(Ending{"term", SIGTERM, 128 + SIGTERM}, Ending{"hup", SIGHUP, 128 + SIGHUP},
                                           Ending{"int", SIGINT, 128 + SIGINT}, Ending{"segv", SIGSEGV, 128 + SIGSEGV}),
                         [](const auto& info) { return std::string(info.param.name); });

// The processes named tramol-guardian that hold the pane's terminal open.
std::vector<pid_t> guardians(const TmuxPane& pane)
{
    const std::string tty = pane.flag("pane_tty");
    std::vector<pid_t> found;
    std::error_code error;
    for (const auto& process : fs::directory_iterator("/proc", error)) {
        const std::string name = process.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        if (read_text(process.path() / "comm") != "tramol-guardian\n") continue;
        std::error_code gone;
        for (const auto& fd : fs::directory_iterator(process.path() / "fd", gone))
            if (fs::read_symlink(fd.path(), gone) == tty) {
                found.push_back(std::atoi(name.c_str()));
                break;
            }
    }
    return found;
}

// What a process has open, as the paths its descriptors name.
std::vector<std::string> open_files(pid_t pid)
{
    std::vector<std::string> files;
    std::error_code error;
    for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error))
        files.push_back(fs::read_symlink(fd.path(), error).string());
    return files;
}

// A process's state letter (R, S, T for stopped, ...), or 0 when it is gone.
char process_state(pid_t pid)
{
    const std::string stat = read_text("/proc/" + std::to_string(pid) + "/stat");
    const auto close = stat.rfind(')');
    return close == std::string::npos || close + 2 >= stat.size() ? 0 : stat[close + 2];
}

// SIGKILL leaves no handler to run: the guardian, which ignored the terminal's signals
// meanwhile, gives the terminal back and ends.
TEST_F(TerminalTest, AfterSigkillTheGuardianGivesTheTerminalBack)
{
    TmuxPane pane("tramol", 80, 30, test::scratch_dir("pane"));
    ASSERT_TRUE(pane.started()) << read_text(pane.dir() + "/stderr");
    ASSERT_TRUE(eventually([&] { return guardians(pane).size() == 1; }));
    const pid_t guardian = guardians(pane).front();
    for (const auto& file : open_files(guardian))
        EXPECT_TRUE(file == pane.flag("pane_tty") || file == "/dev/null" || file.rfind("socket:", 0) == 0) << file;
    for (int signal_number : {SIGINT, SIGHUP, SIGTSTP, SIGQUIT}) ASSERT_EQ(kill(guardian, signal_number), 0);
    pause_ms(200);
    EXPECT_NE(process_state(guardian), 0) << "the terminal's signals do not end the guardian";
    EXPECT_NE(process_state(guardian), 'T') << "nor stop it";
    EXPECT_FALSE(fs::exists(pane.dir() + "/status")) << "the toy runs on";

    ASSERT_EQ(kill(pane.pid(), SIGKILL), 0);
    ASSERT_TRUE(pane.ended());
    EXPECT_EQ(pane.status(), 128 + SIGKILL);
    EXPECT_TRUE(eventually([&] { return pane.modes() == TmuxPane::kShellModes; })) << pane.modes();
    const std::string before = read_text(pane.dir() + "/stty-before");
    EXPECT_TRUE(eventually([&] { return pane.tty_settings() == before; })) << pane.tty_settings();
    EXPECT_TRUE(eventually([&] { return guardians(pane).empty(); })) << "the guardian ends";
}

TEST_F(TerminalTest, TheGuardianEndsWithTheToy)
{
    TmuxPane pane("tramol", 80, 30, test::scratch_dir("pane"));
    ASSERT_TRUE(pane.started()) << read_text(pane.dir() + "/stderr");
    ASSERT_TRUE(eventually([&] { return guardians(pane).size() == 1; }));
    pane.send_key("q");
    ASSERT_TRUE(pane.ended());
    EXPECT_EQ(pane.status(), 0);
    EXPECT_TRUE(eventually([&] { return guardians(pane).empty(); }));
    EXPECT_EQ(pane.modes(), TmuxPane::kShellModes);
    EXPECT_EQ(read_text(pane.dir() + "/stty-after"), read_text(pane.dir() + "/stty-before"));
}

TEST_F(TerminalTest, StopGivesTheTerminalBackAndContinueTakesItAgain)
{
    TmuxPane pane("tramol", 80, 30, test::scratch_dir("pane"));
    ASSERT_TRUE(pane.started()) << read_text(pane.dir() + "/stderr");
    const std::string before = read_text(pane.dir() + "/stty-before");
    ASSERT_EQ(kill(pane.pid(), SIGTSTP), 0);
    EXPECT_TRUE(eventually([&] { return pane.modes() == TmuxPane::kShellModes; })) << pane.modes();
    EXPECT_TRUE(has_word(pane.tty_settings(), "echo"));

    ASSERT_EQ(kill(pane.pid(), SIGCONT), 0);
    EXPECT_TRUE(eventually([&] { return pane.modes() == TmuxPane::kToyModes; })) << pane.modes();
    EXPECT_TRUE(eventually([&] { return count_half_blocks(pane.capture()) >= 20; })) << "picture drawn again";
    pane.send_key("q");
    ASSERT_TRUE(pane.ended());
    EXPECT_EQ(pane.status(), 0);
    EXPECT_EQ(pane.modes(), TmuxPane::kShellModes);
    EXPECT_EQ(read_text(pane.dir() + "/stty-after"), before);
}

// The host's keys as the terminal sends them: a screenshot, pause and going on, starting
// over; none of them reaches the toy, which would end at any key of its own.
TEST_F(TerminalTest, HostKeysActForTheHostAndSayWhatTheyDidOnTheLastLine)
{
    const std::string dir = test::scratch_dir("pane");
    TmuxPane pane("tramol", 100, 40, dir, "TRAMOL_SAVE_DIR=" + dir);
    ASSERT_TRUE(pane.started()) << read_text(dir + "/stderr");
    pane.send_bytes("\x1b[24~");  // F12
    EXPECT_TRUE(eventually([&] { return fs::exists(dir + "/tramol-0001.png"); })) << read_text(dir + "/stderr");
    EXPECT_TRUE(eventually([&] { return pane.capture().find("saved") != std::string::npos; })) << pane.capture();

    auto frames = [&] { return test::count_frames(dir + "/frames"); };
    pane.send_bytes("\x1b[19~");  // F8
    pause_ms(150);
    const auto paused_at = frames();
    pause_ms(400);
    EXPECT_EQ(frames(), paused_at) << "paused";
    pane.send_bytes("\x1b[19~");
    EXPECT_TRUE(eventually([&] { return frames() > paused_at + 5; })) << "going on";

    pane.send_bytes("\x1b[15~");  // F5
    EXPECT_TRUE(eventually([&] { return pane.capture().find("started over") != std::string::npos; })) << pane.capture();
    EXPECT_FALSE(fs::exists(dir + "/status")) << "still running";
    pane.send_key("q");
    ASSERT_TRUE(pane.ended());
    EXPECT_EQ(pane.status(), 0);
    EXPECT_EQ(pane.modes(), TmuxPane::kShellModes);
}

// What lasts stays on the last line as long as it lasts, well past a notice's moment.
TEST_F(TerminalTest, PausedAndRecordingStayOnTheLastLineWhileTheyLast)
{
    const std::string dir = test::scratch_dir("pane");
    TmuxPane pane("tramol5", 100, 40, dir, "TRAMOL_SAVE_DIR=" + dir);
    ASSERT_TRUE(pane.started()) << read_text(dir + "/stderr");
    EXPECT_TRUE(eventually([&] { return pane.capture().find("a key ends the toy") != std::string::npos; })) << pane.capture();
    pane.send_bytes("\x1b[19~");  // F8
    pane.send_bytes("\x1b[20~");  // F9
    pause_ms(5500);
    const std::string both = pane.capture();
    EXPECT_NE(both.find("paused"), std::string::npos) << both;
    EXPECT_NE(both.find("recording to"), std::string::npos) << both;
    pane.send_bytes("\x1b[20~");
    pane.send_bytes("\x1b[19~");
    EXPECT_TRUE(eventually([&] {
        const std::string now = pane.capture();
        return now.find("paused") == std::string::npos && now.find("recording") == std::string::npos;
    })) << pane.capture();
    pane.send_key("q");
    ASSERT_TRUE(pane.ended());
    EXPECT_EQ(pane.status(), 0);
}

// A key no input script could name (a C1 control, a code point past U+10FFFF) never reaches
// the toy, which would end at it and leave a recording that replays nothing.
TEST_F(TerminalTest, AKeyNoScriptCanNameIsNotDelivered)
{
    TmuxPane pane("tramol", 80, 30, test::scratch_dir("pane"));
    ASSERT_TRUE(pane.started()) << read_text(pane.dir() + "/stderr");
    pane.send_bytes("\xc2\x85");
    pane.send_bytes("\xf4\x90\x80\x80");
    pause_ms(400);
    EXPECT_FALSE(fs::exists(pane.dir() + "/status")) << "ended by a key it cannot record";
    pane.send_key("q");
    ASSERT_TRUE(pane.ended());
    EXPECT_EQ(pane.status(), 0);
}

// A sequence cut short (ESC [ 1) gives way to the terminal's next reply instead of eating
// it and taking its bytes for keys, which would end the net toy at once.
TEST_F(TerminalTest, ASequenceCutShortEatsNoReply)
{
    TmuxPane pane("tramol5", 80, 30, test::scratch_dir("pane"));
    ASSERT_TRUE(pane.started()) << read_text(pane.dir() + "/stderr");
    pane.send_bytes("\x1b[1");
    pause_ms(400);
    EXPECT_FALSE(fs::exists(pane.dir() + "/status")) << "ended by the bytes of a reply";
    pane.send_key("q");
    ASSERT_TRUE(pane.ended());
    EXPECT_EQ(pane.status(), 0);
}

// SIGCONT again and again while the toy quits: the terminal is still given back whole.
// The leak checker's stop at exit cannot work in such a storm (each SIGCONT cancels the stop
// it waits for), so it is off for these runs; the other runs here check for leaks.
TEST_F(TerminalTest, AStormOfContinueSignalsWhileQuittingLeavesTheTerminalAsItWas)
{
    const char* sanitizer_options = std::getenv("ASAN_OPTIONS");
    const std::string no_leak_check =
        "ASAN_OPTIONS=" + std::string(sanitizer_options ? sanitizer_options : "") + ":detect_leaks=0";
    for (int run = 0; run < 25; ++run) {
        TmuxPane pane("tramol", 80, 30, test::scratch_dir("pane"), no_leak_check);
        ASSERT_TRUE(pane.started()) << read_text(pane.dir() + "/stderr");
        const pid_t pid = pane.pid();
        std::atomic<bool> quitting{true};
        std::thread storm([&] {
            while (quitting) {
                kill(pid, SIGCONT);
                std::this_thread::sleep_for(std::chrono::microseconds(50));
            }
        });
        pane.send_key("q");
        const bool ended = pane.ended();
        quitting = false;
        storm.join();
        ASSERT_TRUE(ended) << "run " << run;
        EXPECT_EQ(pane.status(), 0);
        EXPECT_EQ(pane.modes(), TmuxPane::kShellModes) << "run " << run;
        EXPECT_EQ(read_text(pane.dir() + "/stty-after"), read_text(pane.dir() + "/stty-before")) << "run " << run;
        if (HasFailure()) break;
    }
}

// In a shell with job control: Ctrl+Z stops the toy, `kill %1` (SIGTERM, then SIGCONT to
// the stopped job) ends it in the background, its recording finished, the shell's
// terminal left as it was.
TEST_F(TerminalTest, AStoppedToyEndsOnSigtermAndFinishesItsFiles)
{
    const std::string dir = test::scratch_dir("job");
    const std::string socket = "tramol-job-" + std::to_string(getpid());
    auto tmux = [&](const std::string& arguments) {
        return output_of("env -u TMUX tmux -f /dev/null -L " + socket + " " + arguments + " 2>/dev/null");
    };
    tmux("new-session -d -x 80 -y 30 -s job " + shell_quote("env PS1='$ ' bash --norc --noprofile -i"));
    const std::string command = "sh -c 'echo $$ > " + dir +
        "/pid; exec env -u TRAMOL_INPUT TRAMOL_VIDEO=terminal TRAMOL_RECORD=" + dir + "/run.gif " + test::toy_path("tramol") +
        "'";
    tmux("send-keys -t job " + shell_quote(command) + " Enter");
    ASSERT_TRUE(
        eventually([&] { return fs::exists(dir + "/pid") && tmux("display-message -p -t job '#{alternate_on}'") == "1\n"; }));
    const pid_t pid = std::atoi(read_text(dir + "/pid").c_str());
    pause_ms(300);
    tmux("send-keys -t job C-z");
    ASSERT_TRUE(eventually([&] { return process_state(pid) == 'T'; })) << "stopped";
    tmux("send-keys -t job 'kill %1' Enter");
    EXPECT_TRUE(eventually([&] { return process_state(pid) == 0 || process_state(pid) == 'Z'; }, std::chrono::seconds(5)))
        << "the toy ended; state " << process_state(pid);
    EXPECT_TRUE(pc::read_gif(dir + "/run.gif")) << "the recording is finished under its name";
    EXPECT_EQ(tmux("display-message -p -t job '#{alternate_on}#{mouse_any_flag}'"), "00\n");
    if (process_state(pid) == 'T') kill(pid, SIGKILL);
    tmux("kill-server");
}

// The toy as a shell's job in a terminal that answers its status queries 100 ms late. The
// pseudo-terminal's first process plays the shell: it runs the toy in a process group of its
// own in the foreground and, when the toy stops, takes the terminal back and reads what is
// typed there for 0.3 s, then says how many bytes it read.
struct SlowTerminalJob {
    int master = -1;
    pid_t shell = -1;
    std::string out;

    explicit SlowTerminalJob(const std::string& dir)
    {
        winsize size{};
        size.ws_col = 80;
        size.ws_row = 30;
        const std::string toy = test::toy_path("tramol");
        shell = forkpty(&master, nullptr, nullptr, &size);
        if (shell == 0) play_shell(toy, dir);
    }

    [[noreturn]] static void play_shell(const std::string& toy, const std::string& dir)
    {
        signal(SIGTTOU, SIG_IGN);
        const pid_t job = fork();
        if (job == 0) {
            setpgid(0, 0);
            tcsetpgrp(STDIN_FILENO, getpid());
            signal(SIGTTOU, SIG_DFL);
            for (const char* name : {"TRAMOL_INPUT", "TRAMOL_MOUSE", "TMUX", "COLORTERM"}) unsetenv(name);
            setenv("TRAMOL_VIDEO", "terminal", 1);
            setenv("TRAMOL_TERMINAL_PICTURE", "cells", 1);
            setenv("TRAMOL_RECORD", (dir + "/run.gif").c_str(), 1);
            execl(toy.c_str(), toy.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        setpgid(job, job);
        tcsetpgrp(STDIN_FILENO, job);
        for (int status = 0;;) {
            if (waitpid(job, &status, WUNTRACED) < 0) _exit(126);
            if (!WIFSTOPPED(status)) _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
            tcsetpgrp(STDIN_FILENO, getpgrp());
            termios line{};
            tcgetattr(STDIN_FILENO, &line);
            line.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
            line.c_cc[VMIN] = 0;
            line.c_cc[VTIME] = 3;
            tcsetattr(STDIN_FILENO, TCSANOW, &line);
            char typed[256];
            const ssize_t n = read(STDIN_FILENO, typed, sizeof typed);
            const std::string said = "<shell read " + std::to_string(n > 0 ? n : 0) + ">";
            (void)!write(STDOUT_FILENO, said.data(), said.size());
        }
    }

    pid_t job() const
    {
        const std::string id = std::to_string(shell);
        return static_cast<pid_t>(std::atoi(read_text("/proc/" + id + "/task/" + id + "/children").c_str()));
    }

    // Reads what the terminal shows for a moment, answering each status query 100 ms after
    // it was asked; `then` runs after each read and says when to stop.
    bool pump(const std::function<bool()>& then, std::chrono::milliseconds limit = std::chrono::milliseconds(5000))
    {
        const auto end = Clock::now() + limit;
        while (Clock::now() < end) {
            pollfd readable{master, POLLIN, 0};
            if (::poll(&readable, 1, 5) > 0) {
                char bytes[65536];
                const ssize_t n = read(master, bytes, sizeof bytes);
                if (n > 0) out.append(bytes, static_cast<std::size_t>(n));
            }
            for (std::size_t at = out.find("\x1b[5n", seen_at); at != std::string::npos; at = out.find("\x1b[5n", at + 1)) {
                asked.push_back(Clock::now());
                seen_at = at + 1;
            }
            while (answered < asked.size() && Clock::now() - asked[answered] >= std::chrono::milliseconds(100)) {
                (void)!write(master, "\x1b[0n", 4);
                ++answered;
            }
            if (then()) return true;
        }
        return false;
    }

    using Clock = std::chrono::steady_clock;
    std::vector<Clock::time_point> asked;
    std::size_t answered = 0, seen_at = 0;
};

// Ctrl+Z: the answers still on their way are the toy's to take before it gives the terminal
// back, or the shell reads them as typed. Then `kill %1` (SIGTERM and SIGCONT) ends the job
// in the background with its recording finished.
TEST(TerminalStop, AStopTakesTheAnswersOnTheirWaySoTheShellReadsNothing)
{
    const std::string dir = test::scratch_dir("job");
    SlowTerminalJob terminal(dir);
    ASSERT_GT(terminal.shell, 0);
    ASSERT_TRUE(terminal.pump([&] { return terminal.answered >= 3 && terminal.asked.size() > terminal.answered; }))
        << "frames drawn, one waiting for its answer";
    (void)!write(terminal.master, "\x1a", 1);  // Ctrl+Z
    const pid_t job = terminal.job();
    ASSERT_TRUE(terminal.pump([&] { return process_state(job) == 'T'; })) << "stopped";
    ASSERT_TRUE(terminal.pump([&] { return terminal.out.find("<shell read") != std::string::npos; }));
    EXPECT_NE(terminal.out.find("<shell read 0>"), std::string::npos) << terminal.out.substr(terminal.out.find("<shell read"));
    EXPECT_EQ(terminal.answered, terminal.asked.size()) << "every query answered before the stop";

    kill(job, SIGTERM);
    kill(job, SIGCONT);
    int status = -1;
    ASSERT_TRUE(terminal.pump([&] { return waitpid(terminal.shell, &status, WNOHANG) == terminal.shell; }))
        << "the job ended; state " << process_state(job);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 143) << status;
    EXPECT_TRUE(pc::read_gif(dir + "/run.gif")) << "the recording is finished under its name";
    close(terminal.master);
}

// F5 and Ctrl+C in one read: the start-over keeps the end that came with it, and the
// recorded input says so, so that its replay ends too.
TEST_F(TerminalTest, AnEndThatComesWithAStartOverEndsTheToyAndItsReplay)
{
    const std::string dir = test::scratch_dir("pane");
    TmuxPane pane("tramol", 80, 30, dir, "TRAMOL_RECORD_INPUT=" + dir + "/input.txt");
    ASSERT_TRUE(pane.started()) << read_text(dir + "/stderr");
    pane.send_bytes("\x1b[15~\x03");  // F5, Ctrl+C
    ASSERT_TRUE(pane.ended()) << read_text(dir + "/stderr");
    EXPECT_EQ(pane.status(), 0);
    EXPECT_EQ(pane.modes(), TmuxPane::kShellModes);
    const auto replay = test::run_program(
        "/usr/bin/timeout", {{"TRAMOL_VIDEO", "headless"}, {"TRAMOL_INPUT", dir + "/input.txt"}, {"TRAMOL_MOUSE", ""}}, "",
        {"10", test::toy_path("tramol")});
    EXPECT_EQ(replay.status, 0) << read_text(dir + "/input.txt") << replay.errors;
}

}  // namespace
