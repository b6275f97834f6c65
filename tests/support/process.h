// Running a program as the tests and the benchmarks do: its arguments, its environment (this
// process's with changes), its standard streams, its exit status and a time limit. The one
// place a test starts a process.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace test {

// Changes to this process's environment, by name: a value sets the variable, "" removes it,
// and kSetButEmpty sets it to nothing.
using Environment = std::map<std::string, std::string>;
inline const std::string kSetButEmpty(1, '\0');  // no variable can hold a NUL, so it can mean this

// Our environment with these changes, as entries "NAME=value".
std::vector<std::string> environment(const Environment& changes);

struct Program {
    Program(std::string path_, std::vector<std::string> args_ = {}, Environment env_ = {})
        : path(std::move(path_)), args(std::move(args_)), env(std::move(env_))
    {}
    std::string path;  // looked for on PATH when it has no '/'
    std::vector<std::string> args;
    Environment env;
    std::string input = "/dev/null";  // standard input, from this file
    std::string output, errors;  // standard output and error, to these files (empty: /dev/null; one file for both
        // when they name the same)
    int pass_fd = -1;  // one more descriptor, given to the program as kPassedFd
    bool own_group = false;  // in a process group of its own, killed with all it started
    bool talk = false;  // standard input and output are pipes to the test (Process::ask)
};
inline constexpr int kPassedFd = 9;

// A program running beside the test; killed when the test leaves it running.
class Process {
public:
    explicit Process(const Program& program);
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    void signal(int signal_number) const;
    bool running();
    // The exit status (128 + signal for a signal), or nothing while it still runs after `limit`.
    std::optional<int> wait(std::chrono::milliseconds limit);
    // Once it has ended: whether a signal ended it (rather than exit with 128 + signal).
    bool killed_by_signal() const { return killed_by_signal_; }
    // With Program::talk: sends a line and reads the line that answers it (empty when none
    // came in 10 s).
    std::string ask(const std::string& line);

private:
    std::optional<int> reap(int flags);

    pid_t pid_ = -1;
    bool own_group_ = false;
    int to_ = -1, from_ = -1;  // with talk
    std::optional<int> status_;
    bool killed_by_signal_ = false;
};

struct Finished {
    int status = -1;  // the exit status, or 128 + signal
    bool timed_out = false;  // killed at the time limit
    std::string output, errors;  // what it wrote on its standard output and error
    std::string failure;  // why it could not be started; empty when it was
};

// Runs `program` to its end, killing it after `limit`. Its standard output and error are
// kept (in program.output and program.errors when they are set, else in temporary files).
Finished run(Program program, std::chrono::milliseconds limit = std::chrono::minutes(5));

// Polls `ready` until it holds or `limit` has passed; whether it held. What a test waits
// for, it polls for.
bool eventually(const std::function<bool()>& ready, std::chrono::milliseconds limit = std::chrono::seconds(20));

// Where `tool` is on PATH; empty when it is not.
std::string on_path(const std::string& tool);

std::string read_text(const std::string& path);
void write_text(const std::string& path, const std::string& text);

}  // namespace test
