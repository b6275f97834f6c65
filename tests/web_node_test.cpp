// The toys built to WebAssembly (<build>/web/site, made by the web_build test) run under node
// on the golden runs (tests/golden/runs.txt): every frame must be the native headless frame
// of the same script, and the golden hashes must hold. Needs node and the web build; skips
// without them, and fails with CI=true.
#include <gtest/gtest.h>

#include <filesystem>

#include "toy_run.h"

namespace fs = std::filesystem;

namespace {

// Why the wasm toys cannot run here; empty when they can.
std::string missing_for_node()
{
    if (test::on_path("node").empty()) return "node is not installed (Debian package nodejs)";
    for (const char* toy : {"tramol", "tramol4", "tramol5"})
        if (!fs::exists(std::string(TRAMOL_WEB_SITE_DIR) + "/" + toy + ".wasm"))
            return std::string(TRAMOL_WEB_SITE_DIR) + "/" + toy + ".wasm is missing: the web build did not run (emscripten)";
    return "";
}

// Runs the wasm `toy` under node with `script` and frame files on; the frames it wrote.
test::ToyRun run_under_node(const std::string& toy, const std::string& script)
{
    const std::string dir = test::scratch_dir("node");
    test::write_text(dir + "/input.txt", script);
    const std::string frames = dir + "/frames";
    return test::run_program(test::on_path("node"),
                             {{"TRAMOL_INPUT", dir + "/input.txt"}, {"TRAMOL_FRAMES", frames}, {"TRAMOL_MOUSE", ""}}, frames,
                             {TRAMOL_WEB_RUNNER, std::string(TRAMOL_WEB_SITE_DIR) + "/" + toy + ".js"});
}

class WebUnderNode : public ::testing::TestWithParam<test::GoldenRun> {};

TEST_P(WebUnderNode, EveryFrameIsTheNativeFrame)
{
    TRAMOL_SKIP_UNLESS_READY(missing_for_node());
    const test::GoldenRun& run = GetParam();
    const auto web = run_under_node(run.toy, run.script());
    ASSERT_EQ(web.status, 0) << web.errors;
    EXPECT_TRUE(web.errors.empty()) << web.errors;
    test::expect_golden(run, web);

    const auto native = test::run_headless(run.toy, run.script());
    ASSERT_EQ(native.status, 0) << native.errors;
    ASSERT_EQ(web.frames.size(), native.frames.size());
    for (std::size_t i = 0; i < native.frames.size(); ++i) {
        ASSERT_TRUE(web.frames[i].pixels == native.frames[i].pixels) << "frame " << i + 1 << " differs";
        ASSERT_TRUE(web.frames[i].palette == native.frames[i].palette) << "frame " << i + 1 << "'s colours differ";
    }
}

INSTANTIATE_TEST_SUITE_P(GoldenScripts, WebUnderNode, ::testing::ValuesIn(test::golden_runs()),
                         [](const auto& info) { return info.param.name; });

// F5 in a script, first or in the middle, starts the toy over as natively, and the run ends.
// F5 at the start of a script starts nothing over (the toy begins afresh anyway): the same
// frames as natively. Later in a script it would have to unwind the toy, which the page's
// build cannot (it leaves C++ exception catching out to stay small): the run ends saying so,
// with status 1, after the frames before it.
TEST(WebUnderNodeStartOver, FiveAtTheStartIsAsNativelyAndLaterEndsTheRunSayingSo)
{
    if (const std::string why = missing_for_node(); !why.empty()) {
        if (test::in_ci()) FAIL() << why << "; with CI=true the web tests must run, not skip";
        GTEST_SKIP() << why;
    }
    const std::string first = "0 key f5\n100 key\n";
    const auto web = run_under_node("tramol5", first);
    ASSERT_EQ(web.status, 0) << web.errors;
    const auto native = test::run_headless("tramol5", first);
    ASSERT_EQ(native.status, 0) << native.errors;
    ASSERT_EQ(web.frames.size(), native.frames.size());
    for (std::size_t i = 0; i < native.frames.size(); ++i)
        ASSERT_TRUE(web.frames[i].pixels == native.frames[i].pixels) << "frame " << i + 1;

    const auto later = run_under_node("tramol5", "0 mouse 20 20\n100 mouse 300 200\n200 key f5\n300 mouse 500 100\n600 key\n");
    EXPECT_EQ(later.status, 1) << later.errors;
    EXPECT_NE(later.errors.find("F5 in an input script cannot start the toy over here"), std::string::npos) << later.errors;
    EXPECT_GE(later.frames.size(), 13u) << "the frames before the F5";
}

// A bad script is refused as natively: its name, the line, and status 2.
TEST(WebUnderNodeRefusal, ABadScriptIsRefusedAsNatively)
{
    TRAMOL_SKIP_UNLESS_READY(missing_for_node());
    const auto web = run_under_node("tramol5", "0 key\n10 mouse 1 2 3 4\n");
    EXPECT_EQ(web.status, 2);
    EXPECT_NE(web.errors.find("input.txt:2: expected '<ms> mouse <x> <y> [<buttons>]'"), std::string::npos) << web.errors;
    EXPECT_TRUE(web.frames.empty());
}

}  // namespace
