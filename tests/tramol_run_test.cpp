// The chain toy run headless from scripts, checked frame by frame.
#include <gtest/gtest.h>

#include "toy_run.h"

namespace {

TEST(TramolRun, KeyAtTimeZeroShowsNoFrame)
{
    const auto run = test::run_headless("tramol", "0 key\n");
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_TRUE(run.frames.empty());
}

}  // namespace
