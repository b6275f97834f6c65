// Soaks: a toy through 100 000 frames of seeded wild input (TRAMOL_SOAK_FRAMES=n for more):
// teleports across and far beyond the screen, jitter, stillness, the mouse held deep in the
// ground, storms of moves and of buttons within one frame, and at the end a storm of keys
// (the toys end at the first one; the terrain toy's first key starts it).
//
// The toy's model steps through those frames with the mouse where the driver puts it, and
// every position and velocity must stay finite after every frame. The first frames are
// compared with the toy's own, so that the model is the toy under this input; then the toy
// itself runs the whole script as a program and must end at the keys. Its figures (frames,
// seconds, peak memory) are printed. (The terrain and net toys each have a record named
// `bod`, so their soaks are programs of their own.)
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "clock.h"
#include "toy_run.h"
#include "vektor.h"

namespace test {

using Position = std::pair<int, int>;

// Frames to soak: 100 000, or TRAMOL_SOAK_FRAMES.
long soak_frames();

struct WildRun {
    std::string script;  // its path
    std::vector<Position> mouse;  // where the driver has the pointer at each frame
    std::size_t events = 0;
};

// Writes a script of `frames` frames of wild input for `toy`, made from `seed`, and notes
// where the mouse driver puts the pointer at each frame.
WildRun wild_run(const std::string& toy, long frames, unsigned seed, const std::string& path);

// The model's soak: the model's frames (`model_frames`, with drawing) must be the toy's for
// the first frames; then `step` steps the model's physics through every frame and says
// whether every value is finite. `note` adds to what is printed.
void soak_model(const std::string& toy, unsigned seed,
                const std::function<std::vector<std::vector<std::uint8_t>>(const std::vector<Position>&)>& model_frames,
                const std::function<bool(Position)>& step, const std::function<std::string()>& note = {});

// The toy's soak: it runs the whole script as a program and ends at the keys, status 0;
// prints its figures.
void soak_program(const std::string& toy, unsigned seed);

}  // namespace test
