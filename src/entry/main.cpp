// The program's entry point, the one place the emulated PC is put together and the one
// place a run's end becomes an exit status:
//
//   the command line  --help, --version, or a refused argument (status 2)
//   the settings      TRAMOL_*, a refused value (status 2)
//   the run's files   checked, then opened once the input script is accepted (status 2)
//   the display       chosen from the table of displays, opened when the toy opens the screen
//   the machine       built from these and a clock, installed for the toy's calls
//   the toy           its own main, run again from the start when the person asks
//
// During the run the machine ends it through end_run (a file that cannot be written: status
// 1; a signal: 128 + n, as the signal itself). Two other ways out are the behaviour itself:
// the graphics library's own end (status 255) and the window system's I/O error, which ends
// the process from its handler.
//
// A fresh start finds the toy's own variables as they were: the build puts the static data
// of the toy's code, its main file included, in sections of their own (see
// cmake/toys.cmake), which are kept as they stood before the toy first ran and put back
// before it runs again.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "command_line.h"
#include "displays.h"
#include "ending_signals.h"
#include "formatting.h"
#include "installed_machine.h"
#include "run_files.h"
#include "settings.h"
#include "system_time.h"

int toy_main();
extern char** environ;

extern "C" {
extern char __start_toy_data[] __attribute__((weak));
extern char __stop_toy_data[] __attribute__((weak));
extern char __start_toy_zero[] __attribute__((weak));
extern char __stop_toy_zero[] __attribute__((weak));
}

namespace {

// Plain byte copies: the sections hold the sanitizer's red zones between variables too,
// which an instrumented copy would take for overflows.
__attribute__((no_sanitize("address"))) void copy_bytes(char* to, const char* from, std::size_t size)
{
    volatile char* out = to;
    for (std::size_t n = 0; n < size; ++n) out[n] = from[n];
}

class ToyData {
public:
    ToyData(char* start, char* stop)
        : start_(start), size_(start && stop ? static_cast<std::size_t>(stop - start) : 0), saved_(size_)
    {
        if (size_) copy_bytes(saved_.data(), start_, size_);
    }
    void put_back() const
    {
        if (size_) copy_bytes(start_, saved_.data(), size_);
    }

private:
    char* start_;
    std::size_t size_;
    std::vector<char> saved_;
};

constexpr int kRefused = 2;  // a setting, an argument or the input script
constexpr int kFailed = 1;  // the run could not go on

int say(const std::string& message, int status)
{
    pc::tell(message);
    return status;
}

// The run cannot go on: its files are finished and the screen given back.
[[noreturn]] void end_run(const pc::RunEnds& ending)
{
    if (ending.signal) pc::end_as_signal(ending.signal);
    std::exit(say(ending.reason, kFailed));
}

// Kept until the program ends, whichever way: exit() finishes the run's files and gives the
// screen back through the machine's destructor.
pc::SystemTime g_wall;
std::optional<pc::Machine> g_machine;

// A standard descriptor closed at the start would be given to the first file the run opens,
// and what is meant for standard error would land in it: each closed one reads and writes
// /dev/null instead (open gives the lowest free descriptor, so it is that one).
void keep_standard_descriptors()
{
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd)
        if (fcntl(fd, F_GETFD) < 0 && errno == EBADF) open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
}

// Builds the machine from the environment, or the status the program ends with.
std::optional<int> assemble()
{
    // Before the first file: the handlers finish every file on a signal.
    pc::install_ending_signal_handlers();
    pc::on_crash(pc::RunFiles::finish_in_emergency);
    auto settings = pc::parse_settings([](const char* name) -> const char* { return std::getenv(name); });
    if (!settings) return say(settings.reason(), kRefused);
    std::size_t variables = 0;
    while (environ && environ[variables]) ++variables;
    for (const std::string& warning : pc::unknown_settings({environ, variables})) say(warning, 0);
    auto files = pc::RunFiles::create(settings.value(), program_invocation_short_name);
    if (!files) return say(files.reason(), kRefused);
    const pc::DisplayOptions options{program_invocation_short_name, settings.value().integer_scaling, pc::Machine::display_lost,
                                     settings.value().terminal_picture};
    auto display = pc::choose_display(settings.value(), options);
    if (!display) return say(display.reason(), kRefused);
    std::optional<pc::InputScript> script;
    if (display.value().plays_script) {
        const std::string& path = settings.value().input_path;
        if (path.empty()) say("no input script (TRAMOL_INPUT names one): a headless run without one ends at once", 0);
        auto opened = path.empty() ? pc::Result<pc::InputScript>(pc::InputScript::empty()) : pc::InputScript::open(path);
        if (!opened) return say(opened.reason(), kRefused);
        script.emplace(opened.take());
    }
    const bool live_input = !script || display.value().clock == pc::Clock::Mode::paced;  // a page takes over from its script
    if (auto problem = files.value()->start(live_input)) return say(*problem, kRefused);
    g_machine.emplace(settings.take(), std::move(display.value().open), pc::Clock(display.value().clock, g_wall),
                      std::move(script), files.take(), toy_hint());
    g_machine->set_ending(end_run);
#ifdef __EMSCRIPTEN__
    g_machine->refuse_scripted_start_over();  // the page's builds catch no exception
#endif
    pc::library::install(*g_machine);
    return std::nullopt;
}

// Runs the toy until it ends; the status it ends with.
int run_toy()
{
    const ToyData data(__start_toy_data, __stop_toy_data), zero(__start_toy_zero, __stop_toy_zero);
    g_machine->take_first_input();
    for (;;) {
        try {
            return toy_main();
        } catch (const pc::StartOver&) {
            data.put_back();
            zero.put_back();
            g_machine->start_over();
            pc::library::started_over();
        }
    }
}

}  // namespace

int main(int argc, char** argv)
{
    keep_standard_descriptors();
    if (const auto status = answer_command_line(argc, argv)) return *status;
    if (const auto status = assemble()) return *status;
    // Ended by exit, not by returning: a program that has handed its stack to a browser page
    // between frames is no longer ended by main's return.
    const int status = run_toy();
    std::exit(g_machine->finish_run() ? status : kFailed);
}
