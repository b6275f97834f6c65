// The toys built to WebAssembly (build-web/site, made by the web_build test) run under node
// on the scripts of the golden runs: every frame must be the native headless frame of the
// same script, and the golden hashes must hold. Needs node and the web build; skips without
// them, and fails with CI=true.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "toy_run.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

std::string on_path(const std::string& tool)
{
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "");
    for (std::string dir; std::getline(dirs, dir, ':');)
        if (!dir.empty() && access((dir + "/" + tool).c_str(), X_OK) == 0) return dir + "/" + tool;
    return "";
}

// Why the wasm toys cannot run here; empty when they can.
std::string missing_for_node()
{
    if (on_path("node").empty()) return "node is not installed (Debian package nodejs)";
    for (const char* toy : {"tramol", "tramol4", "tramol5"})
        if (!fs::exists(std::string(TRAMOL_WEB_SITE_DIR) + "/" + toy + ".wasm"))
            return std::string(TRAMOL_WEB_SITE_DIR) + "/" + toy + ".wasm is missing: the web build did not run (emscripten)";
    return "";
}

// Runs the wasm `toy` under node with `script` and frame files on; the frames it wrote.
test::ToyRun run_under_node(const std::string& toy, const std::string& script)
{
    const std::string dir = test::scratch_dir("node");
    std::ofstream(dir + "/input.txt") << script;
    const std::string frames = dir + "/frames";
    auto entries = test::environment({{"TRAMOL_INPUT", dir + "/input.txt"}, {"TRAMOL_FRAMES", frames}, {"TRAMOL_MOUSE", ""}});
    std::vector<char*> envp;
    for (auto& entry : entries) envp.push_back(entry.data());
    envp.push_back(nullptr);
    const std::string node = on_path("node"), runner = TRAMOL_WEB_RUNNER;
    const std::string js = std::string(TRAMOL_WEB_SITE_DIR) + "/" + toy + ".js";
    std::vector<char*> argv{const_cast<char*>(node.c_str()), const_cast<char*>(runner.c_str()), const_cast<char*>(js.c_str()), nullptr};
    const std::string errors_path = dir + "/stderr.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errors_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    test::ToyRun run;
    const int spawned = posix_spawn(&pid, node.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        ADD_FAILURE() << "cannot start " << node;
        return run;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::ifstream errors(errors_path);
    run.errors.assign(std::istreambuf_iterator<char>(errors), {});
    run.frames = test::read_frames(frames);
    return run;
}

struct GoldenRun {
    const char* name;  // also the golden file's name
    const char* toy;
    std::string script;
};

// The scripts of the golden runs (tramol_run_test, tramol4_run_test, tramol5_run_test).
std::string violent_script()
{
    std::string script = "0 key\n500 mouse 300 330\n";
    std::srand(3);
    for (int ms = 6000; ms < 8000; ms += 7 + std::rand() % 60) {
        const int x = std::rand() % 840 - 100, y = 250 + std::rand() % 200;
        script += std::to_string(ms) + " mouse " + std::to_string(x) + " " + std::to_string(y) + "\n";
    }
    return script + "8000 key\n";
}

const GoldenRun kRuns[] = {
    {"tramol_drag", "tramol", "0 mouse 20 20\n100 mouse 100 150\n150.5 mouse 400 300 1\n300 mouse -100 9999\n450 mouse 620 30\n700 key\n"},
    {"tramol5_drag", "tramol5", "0 mouse 20 20\n50 mouse 600 20\n100 mouse 20 340\n150 mouse 639 349\n200 mouse 0 0\n500 key\n"},
    {"tramol4_drag", "tramol4", "0 key\n300 mouse 150 100\n1500 mouse 300 150\n3000 mouse 450 120\n4500 key\n"},
    {"tramol4_violent", "tramol4", violent_script()},
};

void PrintTo(const GoldenRun& run, std::ostream* out) { *out << run.name; }

class WebUnderNode : public ::testing::TestWithParam<GoldenRun> {};

TEST_P(WebUnderNode, EveryFrameIsTheNativeFrame)
{
    if (const std::string why = missing_for_node(); !why.empty()) {
        if (test::in_ci()) FAIL() << why << "; with CI=true the web tests must run, not skip";
        GTEST_SKIP() << why;
    }
    const GoldenRun& run = GetParam();
    const auto web = run_under_node(run.toy, run.script);
    ASSERT_EQ(web.status, 0) << web.errors;
    EXPECT_TRUE(web.errors.empty()) << web.errors;
    test::expect_golden(std::string(run.name) + ".txt", web.frames);

    const auto native = test::run_headless(run.toy, run.script);
    ASSERT_EQ(native.status, 0) << native.errors;
    ASSERT_EQ(web.frames.size(), native.frames.size());
    for (std::size_t i = 0; i < native.frames.size(); ++i) {
        ASSERT_TRUE(web.frames[i].pixels == native.frames[i].pixels) << "frame " << i + 1 << " differs";
        ASSERT_TRUE(web.frames[i].palette == native.frames[i].palette) << "frame " << i + 1 << "'s colours differ";
    }
}

INSTANTIATE_TEST_SUITE_P(GoldenScripts, WebUnderNode, ::testing::ValuesIn(kRuns),
                         [](const auto& info) { return std::string(info.param.name); });

// F5 in a script, first or in the middle, starts the toy over as natively, and the run ends.
TEST(WebUnderNodeStartOver, FiveStartsTheToyOverAsNatively)
{
    if (const std::string why = missing_for_node(); !why.empty()) {
        if (test::in_ci()) FAIL() << why << "; with CI=true the web tests must run, not skip";
        GTEST_SKIP() << why;
    }
    for (const char* script : {"0 key f5\n100 key\n", "0 mouse 20 20\n100 mouse 300 200\n200 key f5\n300 mouse 500 100\n600 key\n"}) {
        const auto web = run_under_node("tramol5", script);
        ASSERT_EQ(web.status, 0) << script << web.errors;
        const auto native = test::run_headless("tramol5", script);
        ASSERT_EQ(native.status, 0) << native.errors;
        ASSERT_EQ(web.frames.size(), native.frames.size()) << script;
        for (std::size_t i = 0; i < native.frames.size(); ++i)
            ASSERT_TRUE(web.frames[i].pixels == native.frames[i].pixels) << script << "frame " << i + 1 << " differs";
    }
}

// A bad script is refused as natively: its name, the line, and status 2.
TEST(WebUnderNodeRefusal, ABadScriptIsRefusedAsNatively)
{
    if (const std::string why = missing_for_node(); !why.empty()) {
        if (test::in_ci()) FAIL() << why << "; with CI=true the web tests must run, not skip";
        GTEST_SKIP() << why;
    }
    const auto web = run_under_node("tramol5", "0 key\n10 mouse 1 2 3 4\n");
    EXPECT_EQ(web.status, 2);
    EXPECT_NE(web.errors.find("input.txt:2: expected '<ms> mouse <x> <y> [<buttons>]'"), std::string::npos) << web.errors;
    EXPECT_TRUE(web.frames.empty());
}

}  // namespace
