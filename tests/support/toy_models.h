// The chain and net toys' models (chain_model.h, net_model.h), and the check that a run's
// frames follow a path of the pointer. The terrain toy's model is terrain_model.h.
#pragma once

#include <cstddef>
#include <vector>

#include <gtest/gtest.h>

#include "chain_model.h"
#include "frame_files.h"
#include "net_model.h"

namespace test {

// Every frame must be the toy's frame for the mouse at one of `positions`, in their order,
// each for at least one frame: where the pointer moved, the driver's position followed, to
// the pixel.
template <class Model>
void expect_pointer_path(const std::vector<pc::FrameImage>& frames, const std::vector<Position>& positions)
{
    Model model;
    std::size_t at = 0;
    for (std::size_t k = 0; k < frames.size(); ++k) {
        bool matched = false;
        for (std::size_t c = at; c < positions.size() && c <= at + 1 && !matched; ++c) {
            model.save();
            if (model.step(positions[c]) == frames[k].pixels) {
                at = c;
                matched = true;
            } else {
                model.restore();
            }
        }
        ASSERT_TRUE(matched) << "frame " << k + 1 << " of " << frames.size() << " is the frame for neither ("
                             << positions[at].first << ", " << positions[at].second << ") nor the next position";
    }
    EXPECT_EQ(at, positions.size() - 1) << "the mouse never reached (" << positions.back().first << ", "
                                        << positions.back().second << "); it stayed at (" << positions[at].first << ", "
                                        << positions[at].second << ")";
}

}  // namespace test
