// What the terminal display chooses to draw with, from the replies of real terminals to its
// start-up queries: first the replies alone, then the toy itself in a pseudo-terminal that
// answers as each terminal does, its bytes and the driver's positions read back.
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include "kitty_encoder.h"
#include "picture_encoder.h"
#include "terminal_replies.h"
#include "toy_run.h"

namespace {

using pc::terminal::PictureKind;

// The terminals' replies to the batch, byte for byte as measured.
struct Replies {
    const char* terminal;
    std::string bytes;
};
const Replies kXtermVt340{"xterm -ti vt340",
                          "\x1b[?2;0;600;520S\x1b[?2;0;1000;1000S\x1b[?1016;2$y\x1b[?63;1;2;4;6;9;15;16;22;28c"};
const Replies kXtermVt340Large{"xterm -ti vt340",
                               "\x1b[?2;0;720;585S\x1b[?2;0;1000;1000S\x1b[?1016;2$y\x1b[?63;1;2;4;6;9;15;16;22;28c"};
// A window larger than xterm's largest sixel image: the area is only that.
const Replies kXtermVt340Huge{"xterm -ti vt340, 250 x 90",
                              "\x1b[?2;0;1000;1000S\x1b[?2;0;1000;1000S\x1b[?1016;2$y\x1b[?63;1;2;4;6;9;15;16;22;28c"};
const Replies kKitty{"kitty", "\x1b_Gi=31;OK\x1b\\\x1b[6;18;9t\x1b[?1016;2$y\x1b[?62;c"};
const Replies kFoot{"foot", "\x1b[6;14;7t\x1b[?2;0;1015;756S\x1b[?62;4;22c"};
const Replies kMlterm{"mlterm", "\x1b[6;19;10t\x1b[?1;3;0S\x1b[?63;1;2;3;4;6;7;15;18;22;29c"};
const Replies kPlainXterm{"plain xterm", "\x1b[?2;1;0S\x1b[?1016;2$y\x1b[?65;1;2;6;9;15;16;17;18;21;22;28c"};
const Replies kTmux{"tmux", "\x1b[?1;2c"};

TEST(TerminalDetection, RepliesChooseThePictureAndTheCellSize)
{
    struct Case {
        Replies replies;
        std::optional<PictureKind> forced;
        bool in_tmux;
        pc::terminal::TerminalSize size;
        PictureKind kind;
        int cell_width, cell_height;
        bool pixel_mouse;
    } cases[] = {
        {kXtermVt340,
         {},
         false,
         {100, 40, 604, 524},
         PictureKind::sixel,
         6,
         13,
         true},  // the sixel area, not the kernel's border
        {kXtermVt340Huge, {}, false, {250, 90, 1504, 1174}, PictureKind::sixel, 6, 13, true},  // the kernel's, then
        {kKitty, {}, false, {100, 40, 900, 720}, PictureKind::kitty, 9, 18, true},
        {kFoot, {}, false, {145, 54, 1015, 756}, PictureKind::sixel, 7, 14, false},
        {kMlterm, {}, false, {100, 40, 1000, 760}, PictureKind::sixel, 10, 19, false},
        {kPlainXterm, {}, false, {100, 40, 604, 524}, PictureKind::cells, 6, 13, false},  // the kernel's size
        {kTmux, {}, true, {100, 40, 0, 0}, PictureKind::cells, 0, 0, false},
        {kKitty, {}, true, {100, 40, 900, 720}, PictureKind::cells, 9, 18, false},  // kitty outside tmux, passed through
        {kPlainXterm, PictureKind::sixel, false, {100, 40, 604, 524}, PictureKind::sixel, 6, 13, true},
        {kXtermVt340, PictureKind::kitty, false, {100, 40, 604, 524}, PictureKind::kitty, 6, 13, true},
        {kKitty, PictureKind::cells, false, {100, 40, 900, 720}, PictureKind::cells, 9, 18, false},
        {kTmux, PictureKind::kitty, true, {100, 40, 0, 0}, PictureKind::kitty, 0, 0, false},
    };
    for (const auto& c : cases) {
        const std::string what = std::string(c.replies.terminal) + (c.forced ? ", forced" : "") + (c.in_tmux ? ", in tmux" : "");
        // Whole, and a byte at a time as a slow link brings them.
        for (bool bytewise : {false, true}) {
            pc::terminal::TerminalReplies replies;
            std::string seen;
            const std::string bytes = c.replies.bytes + "left";
            for (std::size_t n = 0; n < bytes.size() && !replies.complete; ++n) {
                seen += bytewise ? bytes.substr(n, 1) : bytes.substr(n);
                seen.erase(0, pc::terminal::read_replies(seen, replies));
                if (!bytewise) break;
            }
            ASSERT_TRUE(replies.complete) << what;
            EXPECT_EQ(replies.other, "") << what;
            if (!bytewise) {
                EXPECT_EQ(seen, "left") << what << ": what follows the attributes is not a reply";
            }
            const auto choice = pc::terminal::choose_picture(c.forced, c.in_tmux, replies, c.size);
            EXPECT_EQ(choice.kind, c.kind) << what;
            EXPECT_EQ(choice.cell_width, c.cell_width) << what;
            EXPECT_EQ(choice.cell_height, c.cell_height) << what;
            EXPECT_EQ(choice.pixel_mouse, c.pixel_mouse) << what;
            EXPECT_EQ(choice.first_pixel, c.kind == PictureKind::kitty ? 0 : 1) << what;
            EXPECT_EQ(choice.through_tmux, c.in_tmux && c.kind != PictureKind::cells) << what;
            const bool sixel_limit = c.kind == PictureKind::sixel && c.replies.bytes.find("1000;1000S") != std::string::npos;
            EXPECT_EQ(choice.max_width, sixel_limit ? 1000 : 0) << what;
        }
    }
}

TEST(TerminalDetection, KeysTypedAmongTheRepliesAreKeptForTheInput)
{
    pc::terminal::TerminalReplies replies;
    const std::string bytes = "x\x1b[A" + kKitty.bytes.substr(0, 12) + "\x1bq" + kKitty.bytes.substr(12);
    const std::size_t taken = pc::terminal::read_replies(bytes, replies);
    EXPECT_EQ(taken, bytes.size());
    EXPECT_TRUE(replies.complete);
    EXPECT_TRUE(replies.kitty);
    EXPECT_EQ(replies.other, "x\x1b[A\x1bq");
    pc::terminal::TerminalReplies unfinished;
    EXPECT_EQ(pc::terminal::read_replies("\x1b[?62", unfinished), 0u);
    EXPECT_FALSE(unfinished.complete);
}

// ---- The toy in a pseudo-terminal that answers as a terminal would ----

struct PtyRun {
    std::string out;  // everything the toy wrote
    std::string input;  // the input it recorded: the driver's positions
    int status = -1;
};

// Runs tramol in a pseudo-terminal of `columns` x `rows` cells and `width` x `height` pixels
// that answers the start-up batch with `replies` (nothing when null) and the status
// queries; once the picture is out, sends `reports` a few frames apart (the driver's position
// is what the toy reads at a frame), then a key.
PtyRun run_in_pty(const std::string& dir, const Replies* replies, const std::map<std::string, std::string>& env, int columns,
                  int rows, int width, int height, const std::vector<std::string>& reports)
{
    winsize size{};
    size.ws_col = static_cast<unsigned short>(columns);
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_xpixel = static_cast<unsigned short>(width);
    size.ws_ypixel = static_cast<unsigned short>(height);
    int master = -1;
    const std::string toy = test::toy_path("tramol");
    const pid_t child = forkpty(&master, nullptr, nullptr, &size);
    if (child == 0) {
        for (const char* name : {"TRAMOL_INPUT", "TRAMOL_MOUSE", "TMUX", "COLORTERM", "TRAMOL_TERMINAL_PICTURE"}) unsetenv(name);
        setenv("TRAMOL_VIDEO", "terminal", 1);
        setenv("TRAMOL_FRAMES", (dir + "/frames").c_str(), 1);
        setenv("TRAMOL_RECORD_INPUT", (dir + "/input.txt").c_str(), 1);
        for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
        execl(toy.c_str(), toy.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    PtyRun run;
    using Clock = std::chrono::steady_clock;
    const auto begin = Clock::now();
    bool answered = false;
    std::size_t statuses = 0, sent = 0;
    Clock::time_point sent_at{};
    int status = 0;
    for (int round = 0;; ++round) {
        pollfd readable{master, POLLIN, 0};
        if (poll(&readable, 1, 10) > 0) {
            char buffer[65536];
            const ssize_t n = read(master, buffer, sizeof buffer);
            if (n <= 0) {
                waitpid(child, &status, 0);  // the toy closed the terminal: it has ended
                run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                break;
            }
            run.out.append(buffer, static_cast<std::size_t>(n));
        }
        auto say = [&](const std::string& bytes) { (void)!write(master, bytes.data(), bytes.size()); };
        if (!answered && run.out.find("\x1b[c") != std::string::npos) {
            if (replies) say(replies->bytes);
            answered = true;
        }
        for (std::size_t at = run.out.find("\x1b[5n"), k = 0; at != std::string::npos; at = run.out.find("\x1b[5n", at + 1), ++k)
            if (k >= statuses) {
                say("\x1b[0n");
                statuses = k + 1;
            }
        const auto now = Clock::now();
        if (statuses >= 3 && sent <= reports.size() && now - sent_at > std::chrono::milliseconds(150)) {
            if (sent < reports.size()) say(reports[sent]);
            ++sent;
            sent_at = now;
        }
        if (sent > reports.size() && now - sent_at > std::chrono::milliseconds(150) && round % 20 == 0) say("q");
        if (waitpid(child, &status, WNOHANG) == child) {
            run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            break;
        }
        if (Clock::now() - begin > std::chrono::seconds(20)) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            break;
        }
    }
    close(master);
    std::ifstream file(dir + "/input.txt");
    run.input = std::string(std::istreambuf_iterator<char>(file), {});
    return run;
}

// The places the driver was given, as "x y" each.
std::vector<std::string> positions(const std::string& script)
{
    std::vector<std::string> found;
    std::istringstream lines(script);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string time, what, x, y;
        words >> time >> what >> x >> y;
        if (what == "mouse") found.push_back(x + " " + y);
    }
    return found;
}

std::string motion(int x, int y) { return "\x1b[<35;" + std::to_string(x) + ";" + std::to_string(y) + "M"; }

PictureKind drawn_with(const std::string& out)
{
    if (out.find("\x1bP9;1q") != std::string::npos) return PictureKind::sixel;
    if (out.find("\x1b_Ga=T") != std::string::npos) return PictureKind::kitty;
    return PictureKind::cells;
}

const char* name_of(PictureKind kind)
{
    return kind == PictureKind::cells ? "cells" : kind == PictureKind::sixel ? "sixel" : "kitty";
}

// Each terminal's answers give the protocol it speaks, or cells; a forced one is honoured;
// the pointer lands where the window would put it, from pixel reports where the terminal
// gives them, else from cells; the image is taken away at the end.
TEST(TerminalDetection, TheToyDrawsWithWhatTheTerminalAnswersAndMapsItsPointer)
{
    struct Case {
        const char* what;
        const Replies* replies;
        std::map<std::string, std::string> env;
        int columns, rows, width, height;
        PictureKind kind;
        std::vector<std::string> reports;
        std::vector<std::string> positions;  // after the toy's own (20, 20); empty: as the cells map them
    } cases[] = {
        // 120 x 45 cells of 6 x 13: the 640 x 480 picture from pixel (36, 39).
        // 120 x 45 cells of 6 x 13 (xterm's sixel area of that size): the 640 x 480 picture from pixel (36, 39).
        {"xterm -ti vt340",
         &kXtermVt340Large,
         {},
         120,
         45,
         724,
         589,
         PictureKind::sixel,
         {motion(37 + 100, 40 + 100), motion(720, 585), motion(37, 40), motion(1, 1), motion(37 + 5, 40 + 1)},
         {"100 73", "639 349", "0 0", "5 1"}},
        // 100 x 40 of 9 x 18: from pixel (126, 108); kitty counts pixels from 0.
        {"kitty",
         &kKitty,
         {},
         100,
         40,
         900,
         720,
         PictureKind::kitty,
         {motion(126 + 320, 108 + 240), motion(126 + 640, 108 + 480), motion(126, 108), motion(126 + 1, 108 + 2)},
         {"320 175", "639 349", "0 0", "1 1"}},
        // No pixel reports: the centre of the cell. 145 x 54 of 7 x 14: from pixel (182, 126), cell (27, 10).
        {"foot", &kFoot, {}, 145, 54, 1015, 756, PictureKind::sixel, {motion(28, 11), motion(100, 20)}, {"10 15", "514 107"}},
        {"plain xterm", &kPlainXterm, {}, 100, 40, 604, 524, PictureKind::cells, {motion(50, 20), motion(90, 3)}, {}},
        {"a terminal that answers nothing", nullptr, {}, 100, 40, 0, 0, PictureKind::cells, {motion(50, 20), motion(90, 3)}, {}},
        {"kitty in tmux",
         &kKitty,
         {{"TMUX", "/tmp/tmux-0/default,1,0"}},
         100,
         40,
         900,
         720,
         PictureKind::cells,
         {motion(50, 20), motion(90, 3)},
         {}},
        {"plain xterm, sixel forced",
         &kPlainXterm,
         {{"TRAMOL_TERMINAL_PICTURE", "sixel"}},
         120,
         45,
         724,
         589,
         PictureKind::sixel,
         {motion(37 + 100, 40 + 100)},
         {"100 73"}},  // the cell size from the kernel's pixels: 6 x 13
        {"kitty, cells forced",
         &kKitty,
         {{"TRAMOL_TERMINAL_PICTURE", "cells"}},
         100,
         40,
         900,
         720,
         PictureKind::cells,
         {motion(50, 20), motion(90, 3)},
         {}},
    };
    for (const auto& c : cases) {
        const std::string dir = test::scratch_dir(std::to_string(&c - cases));
        const PtyRun run = run_in_pty(dir, c.replies, c.env, c.columns, c.rows, c.width, c.height, c.reports);
        EXPECT_EQ(run.status, 0) << c.what;
        EXPECT_STREQ(name_of(drawn_with(run.out)), name_of(c.kind)) << c.what;
        const bool sixel_said = c.replies && c.replies->bytes.find(";4;") != std::string::npos;
        if (!sixel_said && !c.env.count("TRAMOL_TERMINAL_PICTURE")) {
            EXPECT_EQ(run.out.find("\x1bP"), std::string::npos) << c.what << ": sixel only where the terminal said 4";
        }
        const bool pixel_reports =
            c.kind != PictureKind::cells && c.replies && c.replies->bytes.find("1016;2$y") != std::string::npos;
        EXPECT_EQ(run.out.find("\x1b[?1016h") != std::string::npos, pixel_reports) << c.what;
        if (c.kind == PictureKind::kitty) {
            const pc::terminal::KittyEncoder kitty;
            EXPECT_NE(run.out.rfind(kitty.leave()), run.out.find(kitty.leave())) << c.what << ": deleted at the end too";
        }
        auto seen = positions(run.input);
        if (!seen.empty() && seen.front() == "20 20") seen.erase(seen.begin());
        auto expected = c.positions;
        if (expected.empty()) {  // cells, mapped as before
            const auto layout = pc::terminal::lay_out(c.columns, c.rows, c.width, c.height);
            for (const auto& [column, row] : {std::pair{50, 20}, std::pair{90, 3}}) {
                const auto [x, y] = pc::terminal::pixel_at(layout, column, row);
                expected.push_back(std::to_string(x) + " " + std::to_string(y));
            }
        }
        EXPECT_EQ(seen, expected) << c.what;
    }
}

}  // namespace
