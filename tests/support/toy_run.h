// Runs a built toy as a person would start it, with settings in its environment, and
// reads back what it showed; the golden runs (tests/golden) and their check.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "clock.h"
#include "frame_files.h"
#include "process.h"

namespace test {

struct ToyRun {
    int status = -1;  // exit status, or 128 + signal
    std::string output;  // what it wrote on stdout
    std::string errors;  // what it wrote on stderr
    std::vector<pc::FrameImage> frames;  // every shown page, in order
    long peak_kb = 0;  // when measured: the most memory the program held (resident set, KiB)
    std::string frames_dir;  // where its frame files are
};

// True in CI (CI=true), where tests that need a tool must fail rather than skip without it.
bool in_ci();

// Skips the test when `why` (what is missing, and where to get it) is not empty; in CI fails it.
#define TRAMOL_SKIP_UNLESS_READY(why)                                                                                            \
    do {                                                                                                                         \
        if (const std::string missing = (why); !missing.empty()) {                                                               \
            if (::test::in_ci()) FAIL() << missing << "; with CI=true this test must run, not skip";                             \
            GTEST_SKIP() << missing;                                                                                             \
        }                                                                                                                        \
    } while (0)

// A fresh, empty directory for one test's files.
std::string scratch_dir(const std::string& name);

// Runs `toy` (tramol, tramol4, tramol5) headless with `script` as its input script and frame
// files on. `env` adds or overrides settings (see Environment: "" removes a variable,
// kSetButEmpty sets it to nothing). With `measure`, the toy's peak memory is measured on its
// own (none of this process's counted).
ToyRun run_headless(const std::string& toy, const std::string& script, const Environment& env = {}, bool measure = false);

// Runs a program with these changes to the environment and these arguments, stdin from
// /dev/null, and reads the frame files in `frames_dir`; with `measure`, its peak memory too.
// A run over the time limit fails the test.
ToyRun run_program(const std::string& path, const Environment& env, const std::string& frames_dir,
                   const std::vector<std::string>& args = {}, bool measure = false);

std::string toy_path(const std::string& toy);

// Where the mouse driver puts the pointer at each moment of a run, for the models of the toys.
using MousePath = std::function<std::pair<int, int>(pc::Micros)>;

// The path a script's mouse events give the driver: each event's position, clamped to the
// screen, from its time on. Events at time 0 come before the toy places the cursor at
// (20, 20), which holds until the first later event.
MousePath mouse_path(const std::string& script);

// A successful run whose frames are exactly these pictures (colour indices, row by row).
void expect_frames(const ToyRun& run, const std::vector<std::vector<std::uint8_t>>& expected);

// A recorded input script replayed headless in `toy` gives the frames the live run showed,
// pixel for pixel; the replay's frame files go in `dir`.
void expect_replay(const std::string& toy, const std::string& script, const std::vector<pc::FrameImage>& live,
                   const std::string& dir);

// The frame files in `dir`, in order; how many there are so far (0 when there is no `dir`).
std::vector<pc::FrameImage> read_frames(const std::string& dir);
std::size_t count_frames(const std::string& dir);

// Colour index at (x, y) of a frame.
inline int at(const pc::FrameImage& frame, int x, int y) { return frame.pixels[y * frame.width + x]; }
int count_colour(const pc::FrameImage& frame, int colour);

// A hash of the frames' pixels and palettes: "<n> frames <FNV-1a>".
std::string frames_hash(const std::vector<pc::FrameImage>& frames);

// The golden runs, from the table tests/golden/runs.txt: the native, node and browser tests
// each play them all.
struct GoldenRun {
    std::string name, toy;
    int telling_frame = 1;  // the frame kept as a picture, <name>.png
    std::string script() const;  // the text of <name>.script
    std::string script_path() const;
};
inline void PrintTo(const GoldenRun& run, std::ostream* out) { *out << run.name; }
const std::vector<GoldenRun>& golden_runs();
const GoldenRun& golden_run(const std::string& name);

// The golden check of a run's frames: their hash must be <name>.hash, and where it is not,
// the telling frame is compared with <name>.png to show where. TRAMOL_UPDATE_GOLDEN=1
// rewrites both instead.
void expect_golden(const GoldenRun& golden, const ToyRun& run);

}  // namespace test
