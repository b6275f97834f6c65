// Every golden run of tests/golden/runs.txt played by the native toy, headless: its frames
// must hash as <name>.hash says (TRAMOL_UPDATE_GOLDEN=1 rewrites the hashes and pictures).
// The toys' run tests compare the same runs frame by frame with the toys' models; the web
// tests play the same table under node and in the browser.
#include <gtest/gtest.h>

#include "toy_run.h"

namespace {

class GoldenRun : public ::testing::TestWithParam<test::GoldenRun> {};

TEST_P(GoldenRun, TheFramesHashAsRecorded)
{
    const test::GoldenRun& golden = GetParam();
    const auto run = test::run_headless(golden.toy, golden.script());
    ASSERT_EQ(run.status, 0) << run.errors;
    EXPECT_TRUE(run.errors.empty()) << run.errors;
    ASSERT_GE(static_cast<int>(run.frames.size()), golden.telling_frame) << "the telling frame is past the run's end";
    test::expect_golden(golden, run);
}

INSTANTIATE_TEST_SUITE_P(Native, GoldenRun, ::testing::ValuesIn(test::golden_runs()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
