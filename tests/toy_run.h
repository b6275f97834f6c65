// Runs a built toy as a person would start it, with settings in its environment, and
// reads back what it showed.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "clock.h"
#include "frame_files.h"

namespace test {

struct ToyRun {
    int status = -1;  // exit status, or 128 + signal
    std::string output;  // what it wrote on stdout
    std::string errors;  // what it wrote on stderr
    std::vector<pc::FrameImage> frames;  // every shown page, in order
    long peak_kb = 0;  // when measured: the most memory the program held (resident set, KiB)
};

// True in CI (CI=true), where tests that need a tool must fail rather than skip without it.
bool in_ci();

// A fresh, empty directory for one test's files.
std::string scratch_dir(const std::string& name);

// Runs `toy` (tramol, tramol4, tramol5) headless with `script` as its input script and frame
// files on. `env` adds or overrides settings; a value of "" removes the variable. With
// `measure`, the toy's peak memory is measured on its own (none of this process's counted).
ToyRun run_headless(const std::string& toy, const std::string& script, const std::map<std::string, std::string>& env = {},
                    bool measure = false);

// Our environment with these changes ("" removes a variable), as entries "NAME=value".
std::vector<std::string> environment(const std::map<std::string, std::string>& changes);

// Runs a program with exactly these additions to the environment and these arguments,
// stdin from /dev/null; with `measure`, its peak memory too.
ToyRun run_program(const std::string& path, const std::map<std::string, std::string>& env, const std::string& frames_dir,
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

// The frame files in `dir`, in order.
std::vector<pc::FrameImage> read_frames(const std::string& dir);

// Colour index at (x, y) of a frame.
inline int at(const pc::FrameImage& frame, int x, int y) { return frame.pixels[y * frame.width + x]; }
int count_colour(const pc::FrameImage& frame, int colour);

// A hash of the frames' pixels and palettes, and the golden check: compares with
// tests/golden/<name>, or rewrites it when TRAMOL_UPDATE_GOLDEN=1.
std::string frames_hash(const std::vector<pc::FrameImage>& frames);
void expect_golden(const std::string& name, const std::vector<pc::FrameImage>& frames);

}  // namespace test
