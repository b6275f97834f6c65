/*
 * Starts a program by fork and exec, follows it through waitpid and collects what it wrote. spawn
 * does the system work, Process owns the resulting pid and pipe ends, and run wraps a Process for
 * a program that is only waited for. The exit status can be collected from the system once, so
 * Process stores it and answers from the stored value afterwards. The other functions are small
 * helpers for paths, files and polling.
 */
#include "process.h"

#include <poll.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace test {

std::vector<std::string> environment(const Environment& changes)
{
    // A map lets a change replace an inherited variable instead of adding a second entry of the
    // same name.
    std::map<std::string, std::string> vars;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const auto eq = entry.find('=');
        if (eq != std::string::npos) vars[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    for (const auto& [key, value] : changes) {
        if (value.empty())
            vars.erase(key);
        else
            vars[key] = value == kSetButEmpty ? "" : value;
    }
    std::vector<std::string> entries;
    for (const auto& [key, value] : vars) entries.push_back(key + "=" + value);
    return entries;
}

namespace {

// The pipes of a program that talks with the test: its standard input and output.
struct Pipes {
    int in[2] = {-1, -1}, out[2] = {-1, -1};
};

// In the child: tells the test through `fd` that the program could not be started.
[[noreturn]] void cannot_start(int fd)
{
    const char why = 1;
    if (write(fd, &why, 1) < 0) {}
    _exit(127);
}

// Returns the child's pid, or -1 when a pipe, the fork or the exec failed. With talk, the caller
// gets both ends of both pipes and must close the child's.
pid_t spawn(const Program& program, Pipes& pipes)
{
    // The argument and environment arrays are built before the fork, because the child may not
    // allocate memory if another thread held the heap's lock. They point into `entries` and
    // `program`, which must stay unchanged until the exec.
    auto entries = environment(program.env);
    std::vector<char*> envp;
    for (auto& entry : entries) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::vector<char*> argv{const_cast<char*>(program.path.c_str())};
    for (const auto& arg : program.args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    const auto to = [](const std::string& path) { return path.empty() ? "/dev/null" : path.c_str(); };

    const bool talks = program.talk && pipe2(pipes.in, O_CLOEXEC) == 0 && pipe2(pipes.out, O_CLOEXEC) == 0;
    // One file for both streams is opened once and duplicated, so they share one write position.
    // Opened twice, each stream would write from its own offset, over the other's text.
    const bool errors_to_output = !talks && !program.errors.empty() && program.errors == program.output;
    const std::string input = to(program.input), output = to(program.output), errors = to(program.errors);
    // A program that cannot be started says so through this pipe, which its exec closes.
    int failed[2];
    if (pipe2(failed, O_CLOEXEC) != 0) return -1;
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid != 0) {
        // Without this close the read below would never see the end of the pipe, since this
        // process would still hold a write end. A successful exec gives n = 0, a failed start
        // gives the one byte.
        close(failed[1]);
        char why = 0;
        ssize_t n;
        while ((n = read(failed[0], &why, 1)) < 0 && errno == EINTR) {}
        close(failed[0]);
        if (pid > 0 && n > 0) {
            // The child that failed to start is collected here, as no Process will hold its pid.
            waitpid(pid, nullptr, 0);
            return -1;
        }
        return pid;
    }
    // The child, until exec: system calls only. It dies with the test, even one killed
    // outright (a time-out), so that no terminal, server or toy outlives it.
    if (program.own_group) setpgid(0, 0);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // If the test died between the fork and the prctl, the death signal would never come; a
    // changed parent pid reveals that.
    if (getppid() != parent) _exit(127);
    const auto open_as = [&](const char* path, int flags, int fd) {
        const int opened = open(path, flags, 0644);
        if (opened < 0) cannot_start(failed[1]);
        // The numbers are equal when the stream was closed in the test and open reused its number;
        // closing it then would lose the stream.
        if (opened != fd) {
            dup2(opened, fd);
            close(opened);
        }
    };
    if (talks) {
        dup2(pipes.in[0], STDIN_FILENO);
        dup2(pipes.out[1], STDOUT_FILENO);
    } else {
        open_as(input.c_str(), O_RDONLY, STDIN_FILENO);
        open_as(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, STDOUT_FILENO);
    }
    if (errors_to_output)
        dup2(STDOUT_FILENO, STDERR_FILENO);
    else
        open_as(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, STDERR_FILENO);
    // dup2 onto the same number does nothing and would leave close-on-exec set, so that case
    // clears the flag itself. A copy made by dup2 starts without the flag.
    if (program.pass_fd == kPassedFd)
        fcntl(kPassedFd, F_SETFD, 0);  // kept open across the exec
    else if (program.pass_fd >= 0)
        dup2(program.pass_fd, kPassedFd);
    // The search uses this process's PATH, even when program.env changes PATH for the child.
    execvpe(program.path.c_str(), argv.data(), envp.data());
    cannot_start(failed[1]);
}

// A temporary file for a stream nobody named, removed with this.
struct TemporaryFile {
    std::string path;
    TemporaryFile()
    {
        std::string name = (std::filesystem::temp_directory_path() / "tramol-test-XXXXXX").string();
        // mkstemp creates the file and fills in the name; the descriptor is closed because the
        // program opens the file by its path. On failure the path stays empty and the stream goes
        // to /dev/null.
        const int fd = mkstemp(name.data());
        if (fd >= 0) {
            close(fd);
            path = name;
        }
    }
    ~TemporaryFile()
    {
        if (!path.empty()) std::remove(path.c_str());
    }
};

}  // namespace

Process::Process(const Program& program) : own_group_(program.own_group)
{
    Pipes pipes;
    pid_ = spawn(program, pipes);
    if (!program.talk) return;
    // The child's ends are closed here, so that reading from_ meets the end of the stream once the
    // program has gone.
    close(pipes.in[0]);
    close(pipes.out[1]);
    to_ = pipes.in[1];
    from_ = pipes.out[0];
}

Process::~Process()
{
    if (to_ >= 0) close(to_);
    if (from_ >= 0) close(from_);
    // A negative pid addresses the whole group. It is signalled even when the program itself has
    // ended, since processes it started may remain.
    if (own_group_ && started()) kill(-pid_, SIGKILL);  // with all it started
    if (running()) {
        kill(pid_, SIGKILL);
        // This wait blocks until the killed child is collected, so no zombie is left.
        reap(0);
    }
}

std::string Process::ask(const std::string& line)
{
    const std::string sent = line + "\n";
    if (write(to_, sent.data(), sent.size()) != static_cast<ssize_t>(sent.size())) return "";
    std::string answer;
    // The 10 s limit applies to each byte, not to the whole line. Reading byte by byte leaves
    // whatever follows the newline in the pipe for the next call.
    pollfd ready{from_, POLLIN, 0};
    char c = 0;
    while (poll(&ready, 1, 10000) > 0 && read(from_, &c, 1) == 1 && c != '\n') answer += c;
    return answer;
}

// With WNOHANG, waitpid gives 0 for a child still running, which becomes nullopt. A child killed
// by SIGKILL (9) gives 128 + 9 = 137.
std::optional<int> Process::reap(int flags)
{
    int status = 0;
    pid_t got;
    while ((got = waitpid(pid_, &status, flags)) < 0 && errno == EINTR) {}
    if (got != pid_) return std::nullopt;
    killed_by_signal_ = WIFSIGNALED(status);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

void Process::signal(int signal_number) const
{
    // The check matters: a pid of -1 would send the signal to every process this one may signal.
    if (started()) kill(pid_, signal_number);
}

// Stores the status as soon as the child has ended. Later calls stop at status_ and do not call
// waitpid again for a pid already collected.
bool Process::running() { return started() && !status_ && !(status_ = reap(WNOHANG)); }

std::optional<int> Process::wait(std::chrono::milliseconds limit)
{
    const auto until = std::chrono::steady_clock::now() + limit;
    while (running() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return status_;
}

Finished run(Program program, std::chrono::milliseconds limit)
{
    TemporaryFile output, errors;
    if (program.output.empty()) program.output = output.path;
    if (program.errors.empty()) program.errors = errors.path;
    Finished finished;
    {
        // The inner block ends the Process, killing a program past its limit, before the output
        // files are read below.
        Process process(program);
        if (!process.started()) {
            finished.failure = "cannot start " + program.path;
            return finished;
        }
        const auto status = process.wait(limit);
        finished.timed_out = !status;
        finished.status = status.value_or(128 + SIGKILL);  // the destructor kills it
    }
    finished.output = read_text(program.output);
    finished.errors = read_text(program.errors);
    return finished;
}

bool eventually(const std::function<bool()>& ready, std::chrono::milliseconds limit)
{
    // The condition is tested before the time, so it is tested at least once, even with a limit of
    // zero.
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!ready()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

std::string on_path(const std::string& tool)
{
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "");
    for (std::string dir; std::getline(dirs, dir, ':');)
        if (!dir.empty() && access((dir + "/" + tool).c_str(), X_OK) == 0) return dir + "/" + tool;
    return "";
}

std::string read_text(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    // A file that cannot be opened reads as an empty string.
    return std::string(std::istreambuf_iterator<char>(file), {});
}

void write_text(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

}  // namespace test
