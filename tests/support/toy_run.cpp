/*
 * Starts a toy as a child process and turns what it leaves behind into a ToyRun that the checks
 * compare with a model's pictures, a live run or stored hashes. run_headless writes the script and
 * settings, then run_program starts the process and gathers its status, streams and frame files.
 * Both work in scratch directories named after the current test and emptied on each request, so a
 * second run_headless in one test removes the first one's files there. expect_golden reads the
 * telling frame from disk and therefore has to come before such a second run.
 */
#include "toy_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "input_script.h"

namespace fs = std::filesystem;

namespace test {

std::string toy_path(const std::string& toy) { return std::string(TRAMOL_BIN_DIR) + "/" + toy; }

// Only the exact text "true" counts: CI=1 or an unset CI gives false.
bool in_ci()
{
    const char* ci = std::getenv("CI");
    return ci && std::string(ci) == "true";
}

// Asking twice for the same `name` within one test deletes what the first call's directory held.
std::string scratch_dir(const std::string& name)
{
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string test_name = info ? std::string(info->test_suite_name()) + "." + info->name() : "test";
    // Parameterised tests have slashes in their names, which would nest directories:
    // "Golden/Runs.match/0" becomes "Golden_Runs.match_0".
    std::replace(test_name.begin(), test_name.end(), '/', '_');
    const fs::path dir = fs::path(TRAMOL_SCRATCH_DIR) / test_name / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir.string();
}

namespace {

// A frame file, not the hidden temporary of one being written (a toy stopped or read while
// it writes leaves one beside the frames).
bool is_frame_file(const fs::path& path) { return path.extension() == ".png" && path.filename().string()[0] != '.'; }

}  // namespace

// An empty or missing directory gives no frames and no failure, so callers have to check the
// number themselves.
std::vector<pc::FrameImage> read_frames(const std::string& dir)
{
    std::vector<pc::FrameImage> frames;
    std::error_code error;
    if (dir.empty() || !fs::is_directory(dir, error)) return frames;
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(dir))
        if (is_frame_file(entry.path())) files.push_back(entry.path());
    // Directory iteration has no set order. Zero-padded names make text order the frame order:
    // 000009.png comes before 000010.png.
    std::sort(files.begin(), files.end());
    for (const auto& file : files) {
        auto frame = pc::read_frame_png(file.string());
        if (!frame) {
            ADD_FAILURE() << file << " is not an indexed PNG";
            // The unreadable file is left out, so later frames move down one index; the test has
            // already failed by then.
            continue;
        }
        frames.push_back(std::move(*frame));
    }
    return frames;
}

// The error_code overloads make a directory that does not exist yet, or a failed step through it,
// end the count instead of throwing.
std::size_t count_frames(const std::string& dir)
{
    std::error_code error;
    std::size_t n = 0;
    for (auto it = fs::directory_iterator(dir, error); !error && it != fs::directory_iterator(); it.increment(error))
        n += is_frame_file(it->path());
    return n;
}

ToyRun run_program(const std::string& path, const Environment& env, const std::string& frames_dir,
                   const std::vector<std::string>& args, bool measure)
{
    // The directory is fresh for each run, so a peak.txt from an earlier run cannot be read as
    // this one's.
    const std::string streams = scratch_dir("streams");
    Program program{path, args, env};
    program.output = streams + "/stdout.txt";
    program.errors = streams + "/stderr.txt";
    // Measured, the program runs under the peak_memory helper, which notes its peak in a file.
    const std::string peak_path = streams + "/peak.txt";
    if (measure) {
        // The helper takes the peak file, then the real program, then that program's own
        // arguments: {"a"} becomes {peak_path, path, "a"}.
        program.args.insert(program.args.begin(), {peak_path, path});
        program.path = TRAMOL_PEAK_MEMORY;
    }
    const auto finished = run(program);
    ToyRun toy_run;
    if (!finished.failure.empty()) {
        ADD_FAILURE() << finished.failure;
        // The default status of -1 goes back to the caller, so a later check for status 0 fails
        // too.
        return toy_run;
    }
    EXPECT_FALSE(finished.timed_out) << path << " ran past its time limit and was killed";
    // If the file cannot be opened, peak_kb keeps its 0.
    if (measure) std::ifstream(peak_path) >> toy_run.peak_kb;
    toy_run.status = finished.status;
    toy_run.output = finished.output;
    toy_run.errors = finished.errors;
    toy_run.frames_dir = frames_dir;
    toy_run.frames = read_frames(frames_dir);
    return toy_run;
}

ToyRun run_headless(const std::string& toy, const std::string& script, const Environment& env, bool measure)
{
    const std::string dir = scratch_dir("run");
    const std::string script_path = dir + "/input.txt";
    write_text(script_path, script);
    const std::string frames = dir + "/frames";
    Environment all{{"TRAMOL_VIDEO", "headless"}, {"TRAMOL_INPUT", script_path}, {"TRAMOL_FRAMES", frames}, {"TRAMOL_MOUSE", ""}};
    // The caller's settings go in last and so win over the defaults. The frames directory is
    // looked up only afterwards, so that an overridden TRAMOL_FRAMES is also the one read back.
    for (const auto& [key, value] : env) all[key] = value;
    return run_program(toy_path(toy), all, all["TRAMOL_FRAMES"], {}, measure);
}

// A script that does not parse fails the test and yields a path that stays at (20, 20).
MousePath mouse_path(const std::string& script)
{
    auto parsed = pc::parse_script(script, "script");
    // The message is evaluated only when the check fails, which is when `parsed` holds the error
    // string; std::get would throw otherwise.
    EXPECT_TRUE(std::holds_alternative<std::vector<pc::ScriptEvent>>(parsed)) << std::get<std::string>(parsed);
    std::vector<std::pair<pc::Micros, std::pair<int, int>>> moves;
    if (auto* events = std::get_if<std::vector<pc::ScriptEvent>>(&parsed))
        for (const auto& e : *events)
            if (e.kind == pc::ScriptEvent::Kind::mouse && e.time > 0)
                moves.push_back({e.time, {std::clamp(e.x, 0, 639), std::clamp(e.y, 0, 349)}});
    // The moves are captured by value because the returned function outlives this call. The last
    // move in script order with when <= t wins: with one event at time 100 to (700, -5), t = 99
    // gives (20, 20) and t = 100 gives (639, 0).
    return [moves](pc::Micros t) {
        std::pair<int, int> at{20, 20};
        for (const auto& [when, where] : moves)
            if (when <= t) at = where;
        return at;
    };
}

void expect_frames(const ToyRun& run, const std::vector<std::vector<std::uint8_t>>& expected)
{
    ASSERT_EQ(run.status, 0) << run.errors;
    // The loop below indexes both lists with one counter, so unequal lengths must stop here.
    ASSERT_EQ(run.frames.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        ASSERT_TRUE(run.frames[i].pixels == expected[i]) << "frame " << i + 1 << " differs";
}

// `script` is the path of the recorded file, unlike in run_headless, which takes the script's
// text.
void expect_replay(const std::string& toy, const std::string& script, const std::vector<pc::FrameImage>& live,
                   const std::string& dir)
{
    const auto replay =
        run_program(toy_path(toy), {{"TRAMOL_VIDEO", "headless"}, {"TRAMOL_INPUT", script}, {"TRAMOL_FRAMES", dir}}, dir);
    ASSERT_EQ(replay.status, 0) << replay.errors;
    ASSERT_EQ(replay.frames.size(), live.size()) << read_text(script);
    for (std::size_t k = 0; k < live.size(); ++k) ASSERT_TRUE(replay.frames[k].pixels == live[k].pixels) << "frame " << k + 1;
}

int count_colour(const pc::FrameImage& frame, int colour)
{
    return static_cast<int>(std::count(frame.pixels.begin(), frame.pixels.end(), colour));
}

// The order of mixing, each frame's pixels and then its palette, is part of the result: changing
// it invalidates every stored .hash file.
std::string frames_hash(const std::vector<pc::FrameImage>& frames)
{
    std::uint64_t hash = 1469598103934665603ull;  // FNV-1a
    auto mix = [&hash](std::uint8_t byte) { hash = (hash ^ byte) * 1099511628211ull; };
    for (const auto& frame : frames) {
        for (auto p : frame.pixels) mix(p);
        for (const auto& c : frame.palette)
            for (auto v : c) mix(v);
    }
    char text[32];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return std::to_string(frames.size()) + " frames " + text;
}

namespace {

fs::path golden_dir() { return TRAMOL_GOLDEN_DIR; }

// Only the exact value "1" turns rewriting on.
bool updating_golden()
{
    const char* update = std::getenv("TRAMOL_UPDATE_GOLDEN");
    return update && std::string(update) == "1";
}

std::string frame_name(int number)
{
    char name[16];
    std::snprintf(name, sizeof name, "%06d.png", number);
    return name;
}

}  // namespace

std::string GoldenRun::script_path() const { return (golden_dir() / (name + ".script")).string(); }
std::string GoldenRun::script() const { return read_text(script_path()); }

const std::vector<GoldenRun>& golden_runs()
{
    // The table is read once, on first use, and lives until the program ends, so references from
    // golden_run stay valid.
    static const std::vector<GoldenRun> runs = [] {
        std::vector<GoldenRun> table;
        std::istringstream lines(read_text((golden_dir() / "runs.txt").string()));
        for (std::string line; std::getline(lines, line);) {
            if (line.empty() || line[0] == '#') continue;
            GoldenRun run;
            // A line without a third field leaves telling_frame at its default of 1.
            std::istringstream(line) >> run.name >> run.toy >> run.telling_frame;
            table.push_back(run);
        }
        return table;
    }();
    return runs;
}

// Names are compared exactly and the first match wins; an unknown name throws.
const GoldenRun& golden_run(const std::string& name)
{
    for (const auto& run : golden_runs())
        if (run.name == name) return run;
    throw std::runtime_error("no golden run " + name + " in tests/golden/runs.txt");
}

void expect_golden(const GoldenRun& golden, const ToyRun& run)
{
    const fs::path hash_path = golden_dir() / (golden.name + ".hash"), picture_path = golden_dir() / (golden.name + ".png");
    const fs::path telling = fs::path(run.frames_dir) / frame_name(golden.telling_frame);
    const std::string actual = frames_hash(run.frames);
    // Updating replaces the references and compares nothing, so such a run says nothing about
    // whether the frames were right.
    if (updating_golden()) {
        write_text(hash_path.string(), actual + "\n");
        std::error_code error;
        fs::copy_file(telling, picture_path, fs::copy_options::overwrite_existing, error);
        EXPECT_FALSE(error) << "cannot keep " << telling << " as " << picture_path << ": " << error.message();
        return;
    }
    std::string expected = read_text(hash_path.string());
    // Updating writes the hash with a newline at its end, which has to go before the comparison.
    if (!expected.empty() && expected.back() == '\n') expected.pop_back();
    ASSERT_FALSE(expected.empty()) << hash_path << " is missing; make it with TRAMOL_UPDATE_GOLDEN=1";
    EXPECT_EQ(actual, expected) << "frames differ from " << hash_path << " (TRAMOL_UPDATE_GOLDEN=1 rewrites it)";
    // From here on the test has already failed; the rest only explains where the pictures differ.
    if (actual == expected) return;
    const auto reference = pc::read_frame_png(picture_path.string());
    const auto shown = pc::read_frame_png(telling.string());
    if (!reference || !shown) {
        ADD_FAILURE() << "frame " << golden.telling_frame << " of the run (" << telling << ") or " << picture_path
                      << " cannot be read to compare";
        return;
    }
    int differing = 0, first_x = -1, first_y = -1;
    // The post-increment lets only the first differing pixel set the position, while later ones
    // are just counted. Index 1285 is x = 5, y = 2.
    for (std::size_t i = 0; i < shown->pixels.size() && i < reference->pixels.size(); ++i)
        if (shown->pixels[i] != reference->pixels[i] && differing++ == 0) {
            first_x = static_cast<int>(i % 640);
            first_y = static_cast<int>(i / 640);
        }
    // The hash covers palettes too, so equal pixels with other colours still count as a
    // difference. If both agree, the change lies in another frame or in the number of frames.
    if (differing || shown->palette != reference->palette)
        ADD_FAILURE() << "frame " << golden.telling_frame << ", " << telling << ", differs from " << picture_path << " in "
                      << differing << " pixels (the first at " << first_x << ", " << first_y << ")"
                      << (shown->palette != reference->palette ? " and in its colours" : "");
    else
        ADD_FAILURE() << "frame " << golden.telling_frame << " is still " << picture_path << ": the difference is elsewhere";
}

}  // namespace test
