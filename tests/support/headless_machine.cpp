/*
 * Builds a headless machine from settings, keeps it in one global slot and installs it for the
 * library's calls. Every install replaces the machine before it, so tests in one process share
 * that slot and start afresh only by installing again. A static initialiser fills the slot first.
 */
#include "headless_machine.h"

#include <cstdlib>
#include <fstream>
#include <optional>

#include "headless_display.h"
#include "installed_machine.h"
#include "system_time.h"
#include "toy_run.h"

namespace test {

namespace {

// The order of these globals matters: g_installed, further down, uses both while it is
// initialised, and g_machine is destroyed before the clock source it was given.
pc::SystemTime g_wall;
std::optional<pc::Machine> g_machine;

template <class T>
T must(pc::Result<T> result)
{
    if (!result) {
        std::fprintf(stderr, "the test's machine cannot be built: %s\n", result.reason().c_str());
        std::abort();
    }
    return result.take();
}

// Before any test: the machine a toy's calls find when a test has set up none of its own.
const bool g_installed = (install_headless_machine(), true);

}  // namespace

pc::Machine& install_headless_machine(const pc::Settings& given)
{
    pc::Settings settings = given;
    settings.video = pc::VideoChoice::headless;
    // The old machine is destroyed before the new one's files are created, so a reference kept
    // from an earlier call must not be used past this point.
    g_machine.reset();
    auto files = must(pc::RunFiles::create(settings, "test"));
    if (auto problem = files->start(settings.input_path.empty())) {
        std::fprintf(stderr, "the test's files cannot be opened: %s\n", problem->c_str());
        std::abort();
    }
    auto script = settings.input_path.empty() ? pc::InputScript::empty() : must(pc::InputScript::open(settings.input_path));
    g_machine.emplace(
        settings, [] { return pc::open_headless_display({}); }, pc::Clock(pc::Clock::Mode::virtual_time, g_wall),
        std::move(script), std::move(files));
    pc::library::install(*g_machine);
    g_machine->poll_input();  // events at time 0 have taken effect before the first call
    return *g_machine;
}

pc::Machine& machine() { return *g_machine; }

std::string prepare_headless_here(const std::string& script)
{
    const std::string dir = scratch_dir("run");
    // The temporary stream closes at the end of this statement, so the script is complete on disk
    // before the machine opens it.
    std::ofstream(dir + "/input.txt") << script;
    pc::Settings settings;
    settings.input_path = dir + "/input.txt";
    settings.frames_dir = dir + "/frames";
    install_headless_machine(settings);
    return dir;
}

}  // namespace test
