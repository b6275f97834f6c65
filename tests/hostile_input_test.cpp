// The toys as programs, given what a careless or hostile user gives them: settings that are
// over-long, binary or empty, scripts that are endless, huge or broken. Each refusal is one
// short line naming what was wrong, with status 2 and nothing drawn; nothing hangs, nothing
// escapes as an exception, and a script's length costs no memory.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "settings.h"
#include "toy_run.h"

namespace fs = std::filesystem;

namespace {

// One line on stderr, short, prefixed with the program's name, with no byte that could
// drive a terminal.
void expect_one_short_line(const test::ToyRun& run, const std::string& what)
{
    EXPECT_EQ(run.status, 2) << what << ": " << run.errors;
    EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1) << what << ": " << run.errors;
    EXPECT_EQ(run.errors.rfind("tramol: ", 0), 0u) << what << ": " << run.errors;
    EXPECT_LT(run.errors.size(), 600u) << what << ": " << run.errors.substr(0, 600);
    for (std::size_t n = 0; n + 1 < run.errors.size(); ++n) {
        const auto byte = static_cast<unsigned char>(run.errors[n]);
        ASSERT_TRUE(byte >= 0x20 && byte != 0x7f) << what << ": byte " << static_cast<int>(byte) << " at " << n;
    }
    EXPECT_TRUE(run.frames.empty()) << what;
}

TEST(HostileSettings, EverySettingRefusesOverLongAndBinaryValuesInOneShortLine)
{
    std::vector<std::string> settings;  // every one the help knows
    for (const auto& help : pc::settings_table()) settings.push_back(help.name);
    struct Value {
        const char* what;
        std::string value;
        std::string shown;  // how the message quotes it
    } values[] = {
        {"over-long", std::string(5000, 'a'), "'" + std::string(40, 'a') + "'... (5000 bytes)"},
        {"a name past 255 bytes", "/tmp/" + std::string(300, 'n'), "'/tmp/" + std::string(35, 'n') + "'... (305 bytes)"},
        {"binary", "\x01\x02\x1b[2J\xff\xfe\x7f", "'\\x01\\x02\\x1b[2J\\xff\\xfe\\x7f'"},
    };
    for (const auto& setting : settings)
        for (const auto& v : values) {
            const auto run = test::run_headless("tramol", "0 mouse 20 20\n100 key\n", {{setting, v.value}});
            const std::string what = setting + " " + v.what;
            expect_one_short_line(run, what);
            EXPECT_NE(run.errors.find(setting + "=" + v.shown + " is not accepted"), std::string::npos)
                << what << ": " << run.errors;
            EXPECT_NE(run.errors.find("; use "), std::string::npos) << what << ": says what is accepted";
        }
}

// An empty value is the same as no value: the same run, the same messages.
TEST(HostileSettings, AnEmptyValueIsTheSameAsLeavingTheSettingUnset)
{
    const std::string dir = test::scratch_dir("empty");
    std::ofstream(dir + "/input.txt") << "0 mouse 20 20\n100 mouse 200 100\n200 key\n";
    const test::Environment base{{"TRAMOL_VIDEO", "headless"},
                                 {"TRAMOL_INPUT", dir + "/input.txt"},
                                 {"TRAMOL_FRAMES", dir + "/frames"},
                                 {"TRAMOL_MOUSE", ""},
                                 {"TRAMOL_SCALE", ""},
                                 {"DISPLAY", ""},
                                 {"WAYLAND_DISPLAY", ""}};
    for (const auto& help : pc::settings_table()) {
        const std::string setting = help.name;
        auto env = base;
        env[setting] = "";
        fs::remove_all(dir + "/frames");
        const auto unset = test::run_program(test::toy_path("tramol"), env, dir + "/frames");
        env[setting] = test::kSetButEmpty;
        fs::remove_all(dir + "/frames");
        const auto empty = test::run_program(test::toy_path("tramol"), env, dir + "/frames");
        EXPECT_EQ(empty.status, unset.status) << setting << ": " << empty.errors;
        EXPECT_EQ(empty.errors, unset.errors) << setting;
        EXPECT_EQ(test::frames_hash(empty.frames), test::frames_hash(unset.frames)) << setting;
        EXPECT_TRUE(setting == "TRAMOL_VIDEO" ? empty.status == 255 : empty.status == 0) << setting << ": " << empty.errors;
    }
}

TEST(HostileScripts, EndlessEmptyAndBrokenScriptsAreRefusedInOneShortLine)
{
    const std::string dir = test::scratch_dir("scripts");
    const std::string fifo = dir + "/no-writer.fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::ofstream(dir + "/word.txt") << "0 key " << std::string(10'000'000, 'w') << "\n";
    std::ofstream(dir + "/late.txt") << "0 mouse 1 1\n999999999999.999 end\n";
    std::ofstream(dir + "/binary.txt", std::ios::binary) << std::string("0 mouse 1 1\n\x1b]0;title\x07\x00\xff\n", 24);
    struct Case {
        std::string path, message;
    } cases[] = {
        {"/dev/zero", "cannot read the input script '/dev/zero': it is not a regular file"},
        {"/dev/urandom", "cannot read the input script '/dev/urandom': it is not a regular file"},
        {fifo, "cannot read the input script '" + fifo + "': it is not a regular file"},
        {dir, "cannot read the input script '" + dir + "': it is a directory"},
        {dir + "/word.txt", dir + "/word.txt:1: expected a line of at most 4096 bytes"},
        {dir + "/late.txt", dir + "/late.txt:2: expected a time of at most 86400000 ms (a day), got '999999999999.999'"},
        {dir + "/binary.txt",
         dir +
             "/binary.txt:2: expected a time in milliseconds (like 120 or 120.5, at most three decimals) "
             "first, got '\\x1b]0;title\\x07\\x00\\xff'"},
    };
    for (const auto& c : cases) {
        const auto run = test::run_headless("tramol", "", {{"TRAMOL_INPUT", c.path}});
        expect_one_short_line(run, c.path);
        EXPECT_NE(run.errors.find("TRAMOL_INPUT: " + c.message), std::string::npos) << run.errors.substr(0, 600);
    }
}

// The toy reads its script a line at a time, twice: its peak memory with a script of two
// million events is that with a script of ten.
TEST(HostileScripts, ALargeScriptCostsNoMoreMemoryThanASmallOne)
{
    const std::string dir = test::scratch_dir("large");
    auto write_script = [&](const std::string& name, int events) {
        std::FILE* file = std::fopen((dir + "/" + name).c_str(), "w");
        for (int n = 0; n < events; ++n)  // a microsecond apart: 2 s of emulated time for two million
            std::fprintf(file, "%d.%03d mouse %d %d %d\n", n / 1000, n % 1000, n % 700 - 30, n % 400 - 25, n % 8);
        std::fprintf(file, "%d key\n", events / 1000 + 1);
        std::fclose(file);
        return dir + "/" + name;
    };
    const std::string small = write_script("small.txt", 10), large = write_script("large.txt", 2'000'000);
    ASSERT_GT(fs::file_size(large), 40'000'000u);
    const auto small_run = test::run_headless("tramol", "", {{"TRAMOL_INPUT", small}, {"TRAMOL_FRAMES", ""}}, true);
    const auto large_run = test::run_headless("tramol", "", {{"TRAMOL_INPUT", large}, {"TRAMOL_FRAMES", ""}}, true);
    fs::remove(large);
    ASSERT_EQ(small_run.status, 0) << small_run.errors;
    ASSERT_EQ(large_run.status, 0) << large_run.errors;
    ASSERT_GT(small_run.peak_kb, 0) << "measured";
    // The whole script in memory would take more than 40 MB; 16 MB of slack for the rest.
    EXPECT_LT(large_run.peak_kb, small_run.peak_kb + 16 * 1024)
        << "peak " << small_run.peak_kb << " KiB with ten events, " << large_run.peak_kb << " KiB with two million";
}

}  // namespace
