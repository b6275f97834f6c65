/*
 * Starts programs as child processes in a controlled environment and gathers their exit status,
 * streams and frame files into one result for the tests to check. A headless run writes its script
 * and settings first, then goes through the general spawn-and-wait path, which reads the frames
 * back once the child has ended. The other helpers judge such results: by exact pictures, by the
 * pointer path a script implies, or by a stored hash. Runs share scratch directories named after
 * the current test, so a later run in a test replaces the files of the one before; the returned
 * result is held in memory and stays valid.
 */
#include "toy_run.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "input_script.h"

extern char** environ;

namespace fs = std::filesystem;

namespace test {

std::string toy_path(const std::string& toy) { return std::string(TRAMOL_BIN_DIR) + "/" + toy; }

bool in_ci()
{
    // Just the exact text "true" counts; unset, empty or "1" all give false.
    const char* ci = std::getenv("CI");
    return ci && std::string(ci) == "true";
}

std::string scratch_dir(const std::string& name)
{
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string test_name = info ? std::string(info->test_suite_name()) + "." + info->name() : "test";
    // Parameterised tests have '/' in their names, which would otherwise split into nested
    // directories.
    std::replace(test_name.begin(), test_name.end(), '/', '_');
    const fs::path dir = fs::path(TRAMOL_SCRATCH_DIR) / test_name / name;
    // Asking again for the same name within one test deletes what the first call's user left
    // there.
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir.string();
}

std::vector<pc::FrameImage> read_frames(const std::string& dir)
{
    std::vector<pc::FrameImage> frames;
    std::error_code error;
    // The error_code form makes a missing directory mean "no frames" instead of throwing.
    if (dir.empty() || !fs::is_directory(dir, error)) return frames;
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(dir)) files.push_back(entry.path());
    // Directory iteration has no set order; zero-padded names such as 000001.png and 000002.png
    // sort into the order shown.
    std::sort(files.begin(), files.end());
    for (const auto& file : files) {
        auto frame = pc::read_frame_png(file.string());
        // A file that cannot be read fails the test but is skipped, so the frames after it move
        // down by one index.
        if (!frame) {
            ADD_FAILURE() << file << " is not an indexed PNG";
            continue;
        }
        frames.push_back(std::move(*frame));
    }
    return frames;
}

std::vector<std::string> environment(const std::map<std::string, std::string>& changes)
{
    std::map<std::string, std::string> vars;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        // Splitting at the first '=' keeps any later ones in the value: "A=b=c" becomes A with
        // "b=c".
        const auto eq = entry.find('=');
        if (eq != std::string::npos) vars[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    for (const auto& [key, value] : changes) {
        if (value.empty())
            vars.erase(key);
        else
            vars[key] = value;
    }
    std::vector<std::string> entries;
    for (const auto& [key, value] : vars) entries.push_back(key + "=" + value);
    return entries;
}

ToyRun run_program(const std::string& path, const std::map<std::string, std::string>& env, const std::string& frames_dir,
                   const std::vector<std::string>& args, bool measure)
{
    auto entries = environment(env);
    // These pointers lead into the strings of entries, which must stay alive and unchanged until
    // the spawn; the null pointer ends the list.
    std::vector<char*> envp;
    for (auto& entry : entries) envp.push_back(entry.data());
    envp.push_back(nullptr);

    const std::string streams = scratch_dir("streams");
    const std::string output_path = streams + "/stdout.txt", errors_path = streams + "/stderr.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child performs these opens before the program starts, so this process's own streams are
    // untouched.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errors_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Measured, the program runs under the peak_memory helper, which notes its peak in a file.
    const std::string peak_path = errors_path + ".peak", helper = TRAMOL_PEAK_MEMORY;
    std::vector<char*> argv{const_cast<char*>(path.c_str())};
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    // Inserted in front after the list is complete, giving helper, peak file, program, arguments,
    // null; argv[0], the file to spawn, is then the helper.
    if (measure) argv.insert(argv.begin(), {const_cast<char*>(helper.c_str()), const_cast<char*>(peak_path.c_str())});
    pid_t pid = 0;
    ToyRun run;
    // The path is used as given, without a PATH search, and a failure comes back as the return
    // value, not in errno.
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        ADD_FAILURE() << "cannot start " << path;
        return run;
    }
    int status = 0;
    // A signal can interrupt the wait. Without the retry, status would still be 0 and read as a
    // successful exit.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (measure) std::ifstream(peak_path) >> run.peak_kb;
    // A child killed by signal 11 gives 139, the shell's convention.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::ifstream output(output_path), errors(errors_path);
    run.output.assign(std::istreambuf_iterator<char>(output), {});
    run.errors.assign(std::istreambuf_iterator<char>(errors), {});
    run.frames = read_frames(frames_dir);
    return run;
}

ToyRun run_headless(const std::string& toy, const std::string& script, const std::map<std::string, std::string>& env,
                    bool measure)
{
    const std::string dir = scratch_dir("run");
    const std::string script_path = dir + "/input.txt";
    std::ofstream(script_path) << script;
    const std::string frames = dir + "/frames";
    // The empty TRAMOL_MOUSE removes any value inherited from the caller's environment, which
    // could otherwise change the run.
    std::map<std::string, std::string> all{
        {"TRAMOL_VIDEO", "headless"}, {"TRAMOL_INPUT", script_path}, {"TRAMOL_FRAMES", frames}, {"TRAMOL_MOUSE", ""}};
    // The caller's settings win, and the frames are then read from wherever TRAMOL_FRAMES ends up
    // pointing.
    for (const auto& [key, value] : env) all[key] = value;
    return run_program(toy_path(toy), all, all["TRAMOL_FRAMES"], {}, measure);
}

MousePath mouse_path(const std::string& script)
{
    auto parsed = pc::parse_script(script, "script");
    // The message is evaluated just on failure, when the variant holds the error text. The
    // function then carries on with no moves, so the pointer rests at (20, 20).
    EXPECT_TRUE(std::holds_alternative<std::vector<pc::ScriptEvent>>(parsed)) << std::get<std::string>(parsed);
    std::vector<std::pair<pc::Micros, std::pair<int, int>>> moves;
    if (auto* events = std::get_if<std::vector<pc::ScriptEvent>>(&parsed))
        for (const auto& e : *events)
            if (e.kind == pc::ScriptEvent::Kind::mouse && e.time > 0)
                moves.push_back({e.time, {std::clamp(e.x, 0, 639), std::clamp(e.y, 0, 349)}});
    // The moves are captured by value because the returned function outlives this call. The last
    // match in script order wins, so of two events at one time the later line counts.
    return [moves](pc::Micros t) {
        std::pair<int, int> at{20, 20};
        for (const auto& [when, where] : moves)
            if (when <= t) at = where;
        return at;
    };
}

void expect_frames(const ToyRun& run, const std::vector<std::vector<std::uint8_t>>& expected)
{
    // Status comes first so that a failed run shows its stderr rather than a frame mismatch. A
    // failed ASSERT leaves this function, but the calling test continues.
    ASSERT_EQ(run.status, 0) << run.errors;
    ASSERT_EQ(run.frames.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        ASSERT_TRUE(run.frames[i].pixels == expected[i]) << "frame " << i + 1 << " differs";
}

int count_colour(const pc::FrameImage& frame, int colour)
{
    return static_cast<int>(std::count(frame.pixels.begin(), frame.pixels.end(), colour));
}

std::string frames_hash(const std::vector<pc::FrameImage>& frames)
{
    std::uint64_t hash = 1469598103934665603ull;  // FNV-1a
    // Each byte is mixed into the running value, so order matters; the unsigned product wraps at
    // 64 bits.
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

void expect_golden(const std::string& name, const std::vector<pc::FrameImage>& frames)
{
    const fs::path path = fs::path(TRAMOL_GOLDEN_DIR) / name;
    const std::string actual = frames_hash(frames);
    const char* update = std::getenv("TRAMOL_UPDATE_GOLDEN");
    // Updating writes the new hash and returns without comparing, so the test cannot fail on a
    // difference in that mode.
    if (update && std::string(update) == "1") {
        std::ofstream(path) << actual << "\n";
        return;
    }
    std::ifstream file(path);
    std::string expected;
    // getline drops the newline written by the update. A missing file and an empty one both leave
    // expected empty and fail below.
    std::getline(file, expected);
    ASSERT_FALSE(expected.empty()) << path << " is missing; make it with TRAMOL_UPDATE_GOLDEN=1";
    EXPECT_EQ(actual, expected) << "frames differ from " << path << " (TRAMOL_UPDATE_GOLDEN=1 rewrites it)";
}

}  // namespace test
