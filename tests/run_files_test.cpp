// The files a headless run writes: whole on every way it ends, refused at start-up where
// they cannot be written, and made by the host's keys in a script as a person's keys make
// them live.
#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "gif_recording.h"
#include "input_recording.h"
#include "toy_run.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A long drag: minutes of emulated time, seconds of computing with frame files.
std::string long_drag()
{
    std::string script;
    for (int ms = 0; ms < 600000; ms += 300)
        script += std::to_string(ms) + " mouse " + std::to_string(ms / 300 % 2 ? 500 : 40) + " 200\n";
    return script + "600000 key\n";
}

// No file under a hidden (temporary) name is left behind in `dir`.
void expect_no_leftovers(const std::string& dir)
{
    for (const auto& entry : fs::recursive_directory_iterator(dir))
        EXPECT_NE(entry.path().filename().string()[0], '.') << entry.path() << " was left behind";
}

TEST(RunFiles, ASignalEndsAHeadlessRunWithItsStatusAndEveryFileWhole)
{
    for (int signal_number : {SIGTERM, SIGINT, SIGHUP, SIGXCPU, SIGUSR1, SIGUSR2, SIGALRM, SIGPROF, SIGVTALRM}) {
        const std::string dir = test::scratch_dir("run" + std::to_string(signal_number));
        std::ofstream(dir + "/input.txt") << long_drag();
        test::Process toy({test::toy_path("tramol5"),
                           {},
                           {{"TRAMOL_VIDEO", "headless"},
                            {"TRAMOL_INPUT", dir + "/input.txt"},
                            {"TRAMOL_FRAMES", dir + "/frames"},
                            {"TRAMOL_RECORD", dir + "/run.gif"},
                            {"TRAMOL_SCREENSHOT", dir + "/last.png"}}});
        ASSERT_TRUE(toy.started());
        // Signalled in the middle of its run, once it has written some frames.
        const auto until = std::chrono::steady_clock::now() + 10s;
        while (toy.running() && test::count_frames(dir + "/frames") <= 10 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(2ms);
        toy.signal(signal_number);
        const auto status = toy.wait(10s);
        ASSERT_TRUE(status) << "the run did not end at the signal";
        ASSERT_TRUE(toy.killed_by_signal()) << "the run ended by itself before the signal; make the drag longer";
        EXPECT_EQ(*status, 128 + signal_number);
        const auto frames = test::read_frames(dir + "/frames");  // every one an indexed PNG
        EXPECT_GT(frames.size(), 10u);
        const auto last = pc::read_frame_png(dir + "/last.png");
        ASSERT_TRUE(last);
        EXPECT_TRUE(last->pixels == frames.back().pixels) << "the screenshot is the page on screen at the end";
        const auto recording = pc::read_gif(dir + "/run.gif");
        ASSERT_TRUE(recording) << "the recording is a whole GIF";
        EXPECT_FALSE(recording->empty());
        expect_no_leftovers(dir);
    }
}

// SIGTERM at any moment of the start-up leaves no file under a hidden name: the handlers
// that finish the files are in place before the first file is made (seen in the order of
// the toy's system calls, as a signal's timing cannot be aimed at that moment).
TEST(RunFiles, TheSignalHandlersComeBeforeTheFirstFile)
{
    if (std::system("strace -V >/dev/null 2>&1") != 0) {
        if (test::in_ci()) FAIL() << "strace is missing (Debian package strace)";
        GTEST_SKIP() << "strace is not installed";
    }
    const std::string dir = test::scratch_dir("start-up");
    std::ofstream(dir + "/input.txt") << "0 mouse 20 20\n300 key\n";
    // The leak checker of a sanitized build cannot work under ptrace: it is left out here.
    const auto run =
        test::run_program("/usr/bin/strace",
                          {{"TRAMOL_VIDEO", "headless"},
                           {"TRAMOL_INPUT", dir + "/input.txt"},
                           {"TRAMOL_RECORD", dir + "/run.gif"},
                           {"TRAMOL_SCREENSHOT", dir + "/last.png"},
                           {"ASAN_OPTIONS", "detect_leaks=0:halt_on_error=1:abort_on_error=1"}},
                          "", {"-o", dir + "/calls", "-e", "trace=rt_sigaction,open,openat", test::toy_path("tramol")});
    ASSERT_EQ(run.status, 0) << run.errors;
    std::ifstream calls(dir + "/calls");
    std::optional<std::size_t> handler, first_file;
    std::size_t n = 0;
    for (std::string line; std::getline(calls, line); ++n) {
        if (!handler && line.find("rt_sigaction(SIGTERM, {sa_handler=0x") != std::string::npos) handler = n;
        if (!first_file && line.find(dir) != std::string::npos && line.find("O_CREAT") != std::string::npos) first_file = n;
    }
    ASSERT_TRUE(handler && first_file) << "no SIGTERM handler or no file made";
    EXPECT_LT(*handler, *first_file) << "a file was made before SIGTERM had its handler";
}

// A closed pipe is a write that fails, not an end: the run goes on and finishes its files
// (here the toy's standard error is a pipe whose reader is gone before the toy starts).
TEST(RunFiles, AClosedPipeDoesNotEndTheRun)
{
    const std::string dir = test::scratch_dir("pipe");
    std::ofstream(dir + "/input.txt") << "0 mouse 20 20\n100 key f12\n300 key\n";
    std::ofstream(dir + "/run.sh") << "cd " << dir << " && mkfifo pipe && exec 4<>pipe 5>pipe 4<&-\n"
                                   << test::toy_path("tramol") << " 2>&5\necho $? >status\nrm pipe\n";
    const auto run = test::run_program("/bin/sh",
                                       {{"TRAMOL_VIDEO", "headless"},
                                        {"TRAMOL_INPUT", dir + "/input.txt"},
                                        {"TRAMOL_SAVE_DIR", dir},
                                        {"TRAMOL_RECORD", dir + "/run.gif"},
                                        {"TRAMOL_SCREENSHOT", dir + "/last.png"}},
                                       "", {dir + "/run.sh"});
    ASSERT_EQ(run.status, 0) << run.errors;
    int status = -1;
    std::ifstream(dir + "/status") >> status;
    EXPECT_NE(status, 128 + SIGPIPE) << "ended by SIGPIPE";
    EXPECT_TRUE(pc::read_gif(dir + "/run.gif"));
    EXPECT_TRUE(pc::read_frame_png(dir + "/last.png"));
    expect_no_leftovers(dir);
}

// The recording shows what the frame files show: the pages a refresh apart (every page of
// the net toy is one), merged two by two into frames of 2/100 s or more, the later kept;
// in the monitor's shape each row repeated in a fixed pattern; as long as the run.
TEST(RunFiles, ARecordingDecodesToThePicturesOfTheFrameFiles)
{
    const std::string script = "0 mouse 20 20\n300 mouse 500 300\n900 mouse 100 250\n1400 mouse 600 40\n3000 key\n";
    for (const char* shape : {"raw", "monitor"}) {
        const std::string dir = test::scratch_dir(shape);
        const auto run =
            test::run_headless("tramol5", script, {{"TRAMOL_RECORD", dir + "/run.gif"}, {"TRAMOL_RECORD_SHAPE", shape}});
        ASSERT_EQ(run.status, 0) << run.errors;
        const auto recording = pc::read_gif(dir + "/run.gif");
        ASSERT_TRUE(recording) << run.errors;
        const bool raw = std::string(shape) == "raw";
        // Page k is shown at refresh k; a frame keeps the last page within 20 ms of its first.
        std::vector<const pc::FrameImage*> expected;
        for (std::size_t k = 0; k < run.frames.size();) {
            const pc::Micros start = pc::refresh_time(static_cast<std::int64_t>(k) + 1);
            std::size_t last = k;
            while (last + 1 < run.frames.size() && pc::refresh_time(static_cast<std::int64_t>(last) + 2) - start < 20000) ++last;
            if (expected.empty() || !(expected.back()->pixels == run.frames[last].pixels)) expected.push_back(&run.frames[last]);
            k = last + 1;
        }
        ASSERT_GE(recording->size() + 1, expected.size()) << shape;
        ASSERT_LE(recording->size(), expected.size() + 1) << shape;
        const std::size_t compared = std::min(recording->size(), expected.size()) - 1;  // the end may merge otherwise
        int total = 0;
        for (std::size_t n = 0; n < recording->size(); ++n) {
            const auto& frame = (*recording)[n];
            total += frame.delay_cs;
            ASSERT_EQ(frame.width, 640);
            ASSERT_EQ(frame.height, raw ? 350 : 480);
            if (n >= compared) continue;
            EXPECT_GE(frame.delay_cs, 2) << "frame " << n;
            for (int y = 0; y < frame.height; ++y) {
                const int source = raw ? y : y * 350 / 480;
                ASSERT_TRUE(std::equal(frame.pixels.begin() + y * 640, frame.pixels.begin() + (y + 1) * 640,
                                       expected[n]->pixels.begin() + source * 640))
                    << shape << " frame " << n << " row " << y;
            }
            EXPECT_EQ(frame.palette, expected[n]->palette);
        }
        const double run_ms = 3000.0 - pc::refresh_time(1) / 1000.0;
        EXPECT_NEAR(total * 10.0, run_ms, 25.0) << shape << ": the recording lasts as long as the run";
    }
}

TEST(RunFiles, AFileThatCannotBeWrittenIsRefusedBeforeTheRun)
{
    const std::string dir = test::scratch_dir("refused");
    for (const char* setting : {"TRAMOL_RECORD", "TRAMOL_SCREENSHOT", "TRAMOL_RECORD_INPUT"}) {
        const std::string path = dir + "/no/such/folder/file";
        const auto run = test::run_headless("tramol", "0 key\n", {{setting, path}});
        EXPECT_EQ(run.status, 2) << setting;
        EXPECT_EQ(
            run.errors.rfind(std::string("tramol: ") + setting + ": cannot write '" + path + "': No such file or directory", 0),
            0u)
            << run.errors;
        EXPECT_TRUE(run.frames.empty()) << "nothing was drawn";
    }
    const auto run = test::run_headless("tramol", "0 key\n", {{"TRAMOL_SAVE_DIR", dir + "/missing"}});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.errors.find("TRAMOL_SAVE_DIR: '" + dir + "/missing' is not a folder"), std::string::npos) << run.errors;
}

// The disk fills up (here a limit on the size of a file): the run ends with status 1, a
// message naming the file, and what was written before stays whole.
TEST(RunFiles, AFullDiskEndsTheRunAndLeavesWholeFiles)
{
    const std::string dir = test::scratch_dir("full");
    std::ofstream(dir + "/input.txt") << long_drag();
    std::ofstream(dir + "/limited.sh") << "trap '' XFSZ\nulimit -f 40\nexec " << test::toy_path("tramol5") << "\n";
    const auto run = test::run_program(
        "/bin/sh", {{"TRAMOL_VIDEO", "headless"}, {"TRAMOL_INPUT", dir + "/input.txt"}, {"TRAMOL_RECORD", dir + "/run.gif"}}, "",
        {dir + "/limited.sh"});
    EXPECT_EQ(run.status, 1) << run.errors;
    EXPECT_NE(run.errors.find(dir + "/run.gif"), std::string::npos) << run.errors;
    const auto recording = pc::read_gif(dir + "/run.gif");
    ASSERT_TRUE(recording) << "what was written is a whole GIF";
    EXPECT_GT(recording->size(), 2u);
    expect_no_leftovers(dir);
}

// A file that cannot be finished at the end (the screenshot on a full disk) is a failure
// of the run: the message and status 1, never success.
TEST(RunFiles, AFileThatFailsAtTheEndGivesStatusOne)
{
    const std::string dir = test::scratch_dir("end");
    std::ofstream(dir + "/input.txt") << "0 mouse 20 20\n300 mouse 400 200\n600 key\n";
    std::ofstream(dir + "/limited.sh") << "trap '' XFSZ\nulimit -f 1\nexec " << test::toy_path("tramol") << "\n";
    const auto run = test::run_program(
        "/bin/sh", {{"TRAMOL_VIDEO", "headless"}, {"TRAMOL_INPUT", dir + "/input.txt"}, {"TRAMOL_SCREENSHOT", dir + "/last.png"}},
        "", {dir + "/limited.sh"});
    EXPECT_EQ(run.status, 1) << run.errors;
    EXPECT_NE(run.errors.find("TRAMOL_SCREENSHOT: cannot write '" + dir + "/last.png'"), std::string::npos) << run.errors;
    EXPECT_FALSE(fs::exists(dir + "/last.png"));
    expect_no_leftovers(dir);
}

TEST(RunFiles, TheHostsKeysInAScriptSaveWhatIsOnScreen)
{
    const std::string dir = test::scratch_dir("keys");
    const auto run = test::run_headless("tramol", "0 mouse 100 100\n200 key f12\n300 key f9\n700 key f9\n800 key f12\n900 key\n",
                                        {{"TRAMOL_SAVE_DIR", dir}});
    ASSERT_EQ(run.status, 0) << run.errors;
    const auto first = pc::read_frame_png(dir + "/tramol-0001.png"), second = pc::read_frame_png(dir + "/tramol-0002.png");
    ASSERT_TRUE(first && second) << run.errors;
    // In the recordings' shape: 640 x 480, row r the page's row r * 350 / 480.
    auto monitor = [](const std::vector<std::uint8_t>& page) {
        std::vector<std::uint8_t> rows(640 * 480);
        for (int r = 0; r < 480; ++r) std::copy_n(page.begin() + r * 350 / 480 * 640, 640, rows.begin() + r * 640);
        return rows;
    };
    auto shown = [&](const pc::FrameImage& shot) {
        return std::any_of(run.frames.begin(), run.frames.end(), [&](const auto& f) { return monitor(f.pixels) == shot.pixels; });
    };
    EXPECT_EQ(first->height, 480);
    EXPECT_TRUE(shown(*first) && shown(*second)) << "each screenshot is a page that was on screen";
    EXPECT_FALSE(first->pixels == second->pixels);
    // The raw shape is the page itself, as the frame files have it.
    const std::string raw_dir = test::scratch_dir("keys_raw");
    const auto raw = test::run_headless("tramol", "0 mouse 100 100\n200 key f12\n300 key\n",
                                        {{"TRAMOL_SAVE_DIR", raw_dir}, {"TRAMOL_RECORD_SHAPE", "raw"}});
    const auto raw_shot = pc::read_frame_png(raw_dir + "/tramol-0001.png");
    ASSERT_TRUE(raw_shot) << raw.errors;
    EXPECT_TRUE(std::any_of(raw.frames.begin(), raw.frames.end(), [&](const auto& f) { return f.pixels == raw_shot->pixels; }));
    const auto recording = pc::read_gif(dir + "/tramol-0001.gif");
    ASSERT_TRUE(recording) << run.errors;
    int total = 0;
    for (const auto& frame : *recording) total += frame.delay_cs;
    EXPECT_NEAR(total, 40, 1) << "from the key at 300 ms to the key at 700 ms";
    EXPECT_NE(run.errors.find("saved " + dir + "/tramol-0001.png"), std::string::npos) << "said where no display shows it";
}

// Two toys pressing F12 and F9 into one folder: each file gets a name of its own, none is
// written over, and every "saved" line names a file that holds what it saved.
TEST(RunFiles, NumberedFilesOfTwoToysInOneFolderNeverOverwriteEachOther)
{
    const std::string dir = test::scratch_dir("two-toys");
    std::string script = "0 mouse 20 20\n";
    for (int n = 1; n <= 150; ++n)
        script += std::to_string(n * 5) + " mouse " + std::to_string(n * 4) + " 100\n" + std::to_string(n * 5) + " key f12\n";
    script += "800 key f9\n900 key f9\n1000 key\n";
    std::ofstream(dir + "/input.txt") << script;
    const std::string toy = test::toy_path("tramol");
    std::ofstream(dir + "/two.sh") << toy << " & " << toy << " & wait\n";
    const auto run = test::run_program(
        "/bin/sh", {{"TRAMOL_VIDEO", "headless"}, {"TRAMOL_INPUT", dir + "/input.txt"}, {"TRAMOL_SAVE_DIR", dir}}, "",
        {dir + "/two.sh"});
    ASSERT_EQ(run.status, 0) << run.errors;
    std::set<std::string> named;
    std::istringstream lines(run.errors);
    for (std::string line; std::getline(lines, line);) {
        for (const std::string said : {"tramol: saved ", "tramol: recorded "}) {
            if (line.rfind(said, 0) == 0) {
                EXPECT_TRUE(named.insert(line.substr(said.size())).second) << line << " said twice";
            }
        }
    }
    std::size_t pictures = 0, recordings = 0;
    for (const auto& entry : fs::directory_iterator(dir)) {
        const auto extension = entry.path().extension();
        pictures += extension == ".png";
        recordings += extension == ".gif";
    }
    EXPECT_EQ(named.size(), 302u) << run.errors.substr(0, 2000);
    EXPECT_EQ(pictures, 300u);
    EXPECT_EQ(recordings, 2u);
    for (const auto& path : named) EXPECT_TRUE(fs::exists(path)) << path;
    expect_no_leftovers(dir);
}

// Started with its standard descriptors closed, the toy must not let its messages (here the
// F12 key's "saved" line) into the first files it opens.
TEST(RunFiles, ClosedStandardDescriptorsLetNoMessageIntoAFile)
{
    const std::string dir = test::scratch_dir("closed");
    std::ofstream(dir + "/input.txt") << "0 mouse 20 20\n100 key f12\n200 key f12\n300 key\n";
    std::ofstream(dir + "/run.sh") << "exec " << test::toy_path("tramol") << " 0<&- 1>&- 2>&-\n";
    const auto run = test::run_program("/bin/sh",
                                       {{"TRAMOL_VIDEO", "headless"},
                                        {"TRAMOL_INPUT", dir + "/input.txt"},
                                        {"TRAMOL_SAVE_DIR", dir},
                                        {"TRAMOL_RECORD", dir + "/run.gif"},
                                        {"TRAMOL_SCREENSHOT", dir + "/last.png"}},
                                       "", {dir + "/run.sh"});
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(pc::read_gif(dir + "/run.gif")) << "the recording is a whole GIF";
    EXPECT_TRUE(pc::read_frame_png(dir + "/last.png"));
    EXPECT_TRUE(pc::read_frame_png(dir + "/tramol-0002.png"));
}

// F12 and F9 before the screen is open are carried out once it is, and said.
TEST(RunFiles, TheHostsKeysAtTimeZeroActOnceTheScreenIsOpen)
{
    const std::string dir = test::scratch_dir("keys-at-0");
    const auto run = test::run_headless("tramol", "0 key f12\n0 key f9\n300 key f9\n400 key\n", {{"TRAMOL_SAVE_DIR", dir}});
    ASSERT_EQ(run.status, 0) << run.errors;
    EXPECT_TRUE(pc::read_frame_png(dir + "/tramol-0001.png")) << run.errors;
    EXPECT_TRUE(pc::read_gif(dir + "/tramol-0001.gif")) << run.errors;
    EXPECT_NE(run.errors.find("saved " + dir + "/tramol-0001.png"), std::string::npos) << run.errors;
    EXPECT_NE(run.errors.find("recorded " + dir + "/tramol-0001.gif"), std::string::npos) << run.errors;
}

// Starting over in the middle of a run gives the frames of a fresh start from there: the
// terrain toy's own variables too are as a fresh start finds them.
// Every static of a program finds at a start-over what it held at the first start, those of
// its main file too.
TEST(RunFiles, StartingOverPutsBackEveryVariableOfTheProgram)
{
    const std::string dir = test::scratch_dir("start_over");
    std::ofstream(dir + "/s.txt") << "0 mouse 0 0\n100 key f5\n200 key f5\n300 key a\n";
    const auto run =
        test::run_program(TRAMOL_START_OVER_PROBE, {{"TRAMOL_VIDEO", "headless"}, {"TRAMOL_INPUT", dir + "/s.txt"}}, "");
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(run.output, "0 7 fresh\n0 7 fresh\n0 7 fresh\n");
}

TEST(RunFiles, StartingOverGivesTheFramesOfAFreshStart)
{
    const auto fresh = test::run_headless("tramol4", "0 key\n300 key\n");
    const auto again = test::run_headless("tramol4", "0 key\n100 mouse 200 330\n1500 key f5\n1600 key\n1900 key\n");
    ASSERT_EQ(fresh.status, 0) << fresh.errors;
    ASSERT_EQ(again.status, 0) << again.errors;
    std::size_t start = 1;
    while (start < again.frames.size() && !(again.frames[start].pixels == fresh.frames[0].pixels)) ++start;
    ASSERT_LT(start, again.frames.size()) << "the landscape shows again";
    const std::size_t n = std::min(fresh.frames.size(), again.frames.size() - start);
    EXPECT_GT(n, 15u);
    for (std::size_t k = 0; k < n; ++k) ASSERT_TRUE(again.frames[start + k].pixels == fresh.frames[k].pixels) << "frame " << k;
}

}  // namespace

// F5 among a script's last events, or as its first: the start-over keeps what came after the
// key (the keys, the script's end), so the run still ends by itself, with its files whole.
TEST(RunFiles, AStartOverKeepsTheEndAndTheKeysThatCameAfterIt)
{
    const char* scripts[] = {
        "0 mouse 20 20\n100 key f5\n",
        "0 mouse 20 20\n100 key f5\n100 end\n",
        "0 mouse 20 20\n100 key f5\n100 key\n400 mouse 300 100\n",
        "0 key f5\n100 key\n",
    };
    for (const char* toy : {"tramol", "tramol4", "tramol5"}) {
        for (const char* script : scripts) {
            const std::string dir = test::scratch_dir("f5");
            std::ofstream(dir + "/input.txt") << script;
            // Bounded: a run that never ends is ended by timeout (status 124).
            const auto run = test::run_program("/usr/bin/timeout",
                                               {{"TRAMOL_VIDEO", "headless"},
                                                {"TRAMOL_INPUT", dir + "/input.txt"},
                                                {"TRAMOL_MOUSE", ""},
                                                {"TRAMOL_RECORD", dir + "/run.gif"},
                                                {"TRAMOL_SCREENSHOT", dir + "/last.png"}},
                                               "", {"10", test::toy_path(toy)});
            EXPECT_EQ(run.status, 0) << toy << " with " << script << run.errors;
            EXPECT_TRUE(pc::read_frame_png(dir + "/last.png")) << toy << " with " << script;
            const auto recording = pc::read_gif(dir + "/run.gif");
            ASSERT_TRUE(recording) << toy << " with " << script;
            EXPECT_FALSE(recording->empty()) << toy << " with " << script;
            expect_no_leftovers(dir);
        }
    }
}

// Whether this process may make a mount namespace of its own (root, and a kernel and a
// container that allow it).
bool private_mounts_allowed() { return std::system("unshare -m true >/dev/null 2>&1") == 0; }

// A file that is there and is no regular file is written in place or refused, never renamed
// over: here in a mount namespace of the test's own, with a /dev of its own.
TEST(RunFiles, ADeviceOrALinkToOneIsWrittenInPlaceOrRefusedNeverReplaced)
{
    if (!private_mounts_allowed()) {
        if (test::in_ci()) FAIL() << "unshare -m is not permitted: this test needs root in CI";
        GTEST_SKIP() << "unshare -m is not permitted here (needs root): no private /dev to try devices in";
    }
    const std::string dir = test::scratch_dir("devices");
    std::ofstream(dir + "/input.txt") << "0 mouse 20 20\n300 key\n";
    struct Case {
        const char* setting;
        const char* path;
        const char* output;  // where standard output goes
        int status;
    } cases[] = {
        {"TRAMOL_SCREENSHOT", "/dev/null", "", 0},
        {"TRAMOL_SCREENSHOT", "/dev/full", "", 1},  // written in place, and the disk is full
        {"TRAMOL_SCREENSHOT", "/dev/stdout", " | cat", 0},  // a link to a pipe: written in place
        {"TRAMOL_SCREENSHOT", "/dev/stdout", "", 2},  // a link to a regular file: neither replaced nor followed
        {"TRAMOL_RECORD", "/dev/full", "", 2},  // a recording is rewritten as it goes: no device can hold it
        {"TRAMOL_RECORD", "/dev/null", "", 2},
    };
    for (const auto& c : cases) {
        std::ofstream(dir + "/in-namespace.sh")
            << "set -e\nmount -t tmpfs none /dev\nmknod -m 666 /dev/null c 1 3\nmknod -m 666 /dev/full c 1 7\n"
            << "ln -s /proc/self/fd/1 /dev/stdout\n"
            << "set +e\n(" << c.setting << "=" << c.path << " " << test::toy_path("tramol") << " 2>" << dir << "/err; echo $? >"
            << dir << "/status)" << c.output << " >" << dir << "/out\n"
            << "stat -c %F /dev/null /dev/full >" << dir << "/types\nreadlink /dev/stdout >>" << dir << "/types\n";
        const auto run = test::run_program(
            "/usr/bin/unshare", {{"TRAMOL_VIDEO", "headless"}, {"TRAMOL_INPUT", dir + "/input.txt"}, {"TRAMOL_MOUSE", ""}}, "",
            {"-m", "sh", dir + "/in-namespace.sh"});
        const std::string what = std::string(c.setting) + "=" + c.path + c.output;
        ASSERT_EQ(run.status, 0) << run.errors;
        std::ifstream status_file(dir + "/status"), types_file(dir + "/types"), errors_file(dir + "/err");
        int status = -1;
        status_file >> status;
        const std::string types(std::istreambuf_iterator<char>(types_file), {}),
            errors(std::istreambuf_iterator<char>(errors_file), {});
        EXPECT_EQ(status, c.status) << what << ": " << errors;
        EXPECT_EQ(types, "character special file\ncharacter special file\n/proc/self/fd/1\n") << what;
        if (c.status == 2) {
            EXPECT_NE(errors.find(std::string(c.setting) + ": cannot write '" + c.path + "': "), std::string::npos)
                << what << ": " << errors;
        }
        if (c.status == 0 && std::string(c.path) == "/dev/stdout") {
            EXPECT_EQ(std::ifstream(dir + "/out").get(), 0x89) << "the PNG went to standard output";
        }
    }
}

// Two settings naming one file (the same path, or the same file by another name) would
// have one overwrite the other, or the script: refused before anything is written.
TEST(RunFiles, TwoSettingsNamingOneFileAreRefused)
{
    const std::string dir = test::scratch_dir("same");
    const std::string script = "0 mouse 20 20\n300 key\n";
    std::ofstream(dir + "/s.txt") << script;
    ASSERT_EQ(link((dir + "/s.txt").c_str(), (dir + "/other-name.txt").c_str()), 0);
    const std::map<std::string, std::string> cases[] = {
        {{"TRAMOL_SCREENSHOT", dir + "/s.txt"}},
        {{"TRAMOL_RECORD", dir + "/s.txt"}},
        {{"TRAMOL_RECORD_INPUT", dir + "/s.txt"}},
        {{"TRAMOL_SCREENSHOT", dir + "/other-name.txt"}},
        {{"TRAMOL_SCREENSHOT", dir + "/out"}, {"TRAMOL_RECORD", dir + "/./out"}},
        {{"TRAMOL_RECORD_INPUT", dir + "/out"}, {"TRAMOL_RECORD", dir + "/out"}},
    };
    for (const auto& settings : cases) {
        auto env = settings;
        env["TRAMOL_INPUT"] = dir + "/s.txt";
        const auto run = test::run_headless("tramol", "", env);
        const std::string what = settings.begin()->first + "=" + settings.begin()->second;
        EXPECT_EQ(run.status, 2) << what << ": " << run.errors;
        EXPECT_NE(run.errors.find("name the same file"), std::string::npos) << what << ": " << run.errors;
        EXPECT_TRUE(run.frames.empty()) << what;
        std::ifstream kept(dir + "/s.txt");
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), script) << what << ": the script is as it was";
        EXPECT_FALSE(fs::exists(dir + "/out")) << what;
    }
}

// The recorded input's header names the command that plays it again, with the file's name
// quoted as a shell reads it: a space, a ';' or a quote in it run nothing else.
TEST(RunFiles, TheInputRecordingsHeaderGivesTheCommandThatPlaysItAgain)
{
    const std::string dir = test::scratch_dir("header");
    const std::string path = dir + "/my play; touch pwned-by-header 'it''s' $(touch pwned-by-header).txt";
    auto created = pc::InputRecording::create(path, "tramol");
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<pc::InputRecording>>(created)) << std::get<std::string>(created);
    auto& recording = *std::get<std::unique_ptr<pc::InputRecording>>(created);
    ASSERT_FALSE(recording.mouse(0, 20, 20, 0));
    ASSERT_FALSE(recording.end(300000));
    ASSERT_FALSE(recording.finish());
    std::ifstream file(path);
    std::string line;
    std::getline(file, line);
    std::getline(file, line);
    ASSERT_EQ(line.rfind("# ", 0), 0u) << line;
    const std::string toy_dir = fs::path(test::toy_path("tramol")).parent_path().string();
    const auto run = test::run_program("/bin/sh", {{"PATH", toy_dir + ":/usr/bin:/bin"}, {"TRAMOL_MOUSE", ""}}, "",
                                       {"-c", "cd " + dir + " && " + line.substr(2)});
    EXPECT_EQ(run.status, 0) << line << ": " << run.errors;
    EXPECT_FALSE(fs::exists(dir + "/pwned-by-header")) << line;
}

// A headless run has no live input: an input recording asked for (an exported setting, say)
// is set aside with a word, and never written over anything.
TEST(RunFiles, AnInputRecordingIsSetAsideInAHeadlessRun)
{
    const std::string dir = test::scratch_dir("no-live-input");
    std::ofstream(dir + "/played.txt") << "earlier play\n";
    const auto run = test::run_headless("tramol", "0 mouse 20 20\n300 key\n", {{"TRAMOL_RECORD_INPUT", dir + "/played.txt"}});
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_NE(run.errors.find("TRAMOL_RECORD_INPUT: ignored"), std::string::npos) << run.errors;
    std::ifstream kept(dir + "/played.txt");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "earlier play\n");
}
