// Measures what the terminal display sends: runs a toy in a pseudo-terminal of a given
// size, answers its start-up and status queries as a terminal would, moves the mouse in a
// circle (or not), and reports the bytes of each frame (one synchronized-output bracket) and
// the toy's CPU time for each refresh: in its steady run (from its second second on, read
// from the scheduler's own count of each thread's time), and over its whole life, start-up
// and ending included.
//
//   terminal_bytes <toy path> [--seconds N] [--still] [--columns C --rows R] [--start-key K]
//                  [--picture cells|sixel|kitty] [--cell WxH]
//
// --picture answers the start-up queries as a terminal of half blocks only, of sixel or of
// the kitty protocol does, with cells of WxH pixels (9x18 unless given). The circle is the
// same on the page whatever the picture: 60 page pixels across and 44 rows up and down.
//
// COLORTERM is passed on as it is set (truecolor or 24bit for 24-bit colour).
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cpu_time.h"

namespace {

struct Options {
    std::string toy;
    double seconds = 5;
    bool still = false;
    int columns = 160, rows = 60;
    std::string start_key;
    std::string picture = "cells";
    int cell_width = 9, cell_height = 18;
};

Options parse(int argc, char** argv)
{
    Options options;
    for (int n = 1; n < argc; ++n) {
        const std::string arg = argv[n];
        auto value = [&]() -> std::string {
            if (n + 1 >= argc) {
                std::fprintf(stderr, "terminal_bytes: %s needs a value\n", arg.c_str());
                std::exit(2);
            }
            return argv[++n];
        };
        if (arg == "--seconds")
            options.seconds = std::atof(value().c_str());
        else if (arg == "--still")
            options.still = true;
        else if (arg == "--columns")
            options.columns = std::atoi(value().c_str());
        else if (arg == "--rows")
            options.rows = std::atoi(value().c_str());
        else if (arg == "--start-key")
            options.start_key = value();
        else if (arg == "--picture")
            options.picture = value();
        else if (arg == "--cell")
            std::sscanf(value().c_str(), "%dx%d", &options.cell_width, &options.cell_height);
        else
            options.toy = arg;
    }
    if (options.toy.empty()) {
        std::fprintf(stderr, "usage: terminal_bytes <toy path> [--seconds N] [--still] [--columns C --rows R] [--start-key K]\n");
        std::exit(2);
    }
    return options;
}

void write_all(int fd, const std::string& text)
{
    for (size_t at = 0; at < text.size();) {
        const ssize_t n = write(fd, text.data() + at, text.size() - at);
        if (n <= 0) return;
        at += static_cast<size_t>(n);
    }
}

size_t count_of(const std::string& text, const std::string& what)
{
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++count;
    return count;
}

std::vector<size_t> frame_sizes(const std::string& out)
{
    const std::string start = "\x1b[?2026h";
    std::vector<size_t> sizes;
    size_t at = out.find(start);
    while (at != std::string::npos) {
        const size_t next = out.find(start, at + start.size());
        sizes.push_back((next == std::string::npos ? out.size() : next) - at);
        at = next;
    }
    return sizes;
}

}  // namespace

int main(int argc, char** argv)
{
    const Options options = parse(argc, argv);
    winsize size{};
    size.ws_col = static_cast<unsigned short>(options.columns);
    size.ws_row = static_cast<unsigned short>(options.rows);
    size.ws_xpixel = static_cast<unsigned short>(options.columns * options.cell_width);
    size.ws_ypixel = static_cast<unsigned short>(options.rows * options.cell_height);
    const std::string cell_size =
        "\x1b[6;" + std::to_string(options.cell_height) + ";" + std::to_string(options.cell_width) + "t";
    const std::string replies = options.picture == "kitty" ? "\x1b_Gi=31;OK\x1b\\" + cell_size + "\x1b[?62;c"
        : options.picture == "sixel"                       ? cell_size + "\x1b[?62;4c"
                                                           : cell_size + "\x1b[?62;c";
    // The circle in cells: the picture is the whole terminal in cells, 640 x 480 pixels else.
    const bool cells = options.picture == "cells";
    const double radius_columns = 60.0 / 640 * (cells ? options.columns : 640.0 / options.cell_width);
    const double radius_rows = 7.5 / 60 * (cells ? options.rows : 480.0 / options.cell_height);
    int master = -1;
    const pid_t child = forkpty(&master, nullptr, nullptr, &size);
    if (child < 0) {
        std::perror("terminal_bytes: forkpty");
        return 1;
    }
    if (child == 0) {
        setenv("TRAMOL_VIDEO", "terminal", 1);
        for (const char* name : {"TRAMOL_INPUT", "TRAMOL_FRAMES", "TRAMOL_MOUSE", "TRAMOL_TERMINAL_PICTURE", "TMUX"})
            unsetenv(name);
        execl(options.toy.c_str(), options.toy.c_str(), static_cast<char*>(nullptr));
        std::perror("terminal_bytes: exec");
        _exit(127);
    }

    using Clock = std::chrono::steady_clock;
    const auto begin = Clock::now();
    const auto end = begin + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(options.seconds));
    std::string out;
    size_t queries_answered = 0;
    auto next_move = begin + std::chrono::milliseconds(300);
    bool started = options.start_key.empty();
    bool answered = false;
    const auto settled = begin + std::chrono::seconds(1);
    double steady_from_ns = -1;
    Clock::time_point steady_from;
    while (Clock::now() < end) {
        if (steady_from_ns < 0 && Clock::now() >= settled) {
            steady_from = Clock::now();
            steady_from_ns = cpu_ns(child);
        }
        pollfd readable{master, POLLIN, 0};
        if (poll(&readable, 1, 5) > 0) {
            char buffer[65536];
            const ssize_t n = read(master, buffer, sizeof buffer);
            if (n <= 0) break;
            out.append(buffer, static_cast<size_t>(n));
            if (!answered && out.find("\x1b[c") != std::string::npos) {
                write_all(master, replies);
                answered = true;
            }
            for (size_t queries = count_of(out, "\x1b[5n"); queries_answered < queries; ++queries_answered)
                write_all(master, "\x1b[0n");
        }
        if (!started && Clock::now() > begin + std::chrono::milliseconds(200)) {
            write_all(master, options.start_key);
            started = true;
        }
        if (!options.still && Clock::now() >= next_move) {
            // Once round a circle of 15 cells' radius every 2 seconds.
            const double t = std::chrono::duration<double>(Clock::now() - begin).count();
            const int column = options.columns / 2 + static_cast<int>(radius_columns * std::cos(t * M_PI));
            const int row = options.rows / 2 + static_cast<int>(radius_rows * std::sin(t * M_PI));
            write_all(master, "\x1b[<35;" + std::to_string(column) + ";" + std::to_string(row) + "M");
            next_move += std::chrono::milliseconds(14);
        }
    }
    const auto finished = Clock::now();
    const double steady_ns = cpu_ns(child) - steady_from_ns;
    const double steady_refreshes = std::chrono::duration<double>(finished - steady_from).count() * 70;
    const double elapsed = std::chrono::duration<double>(finished - begin).count();
    // Keys until the toy ends (tramol4 takes its first key as the start), reading on so that
    // it never blocks on a full terminal.
    int status = 0;
    rusage usage{};
    bool reaped = false;
    for (int round = 0; !reaped; ++round) {
        if (round % 4 == 0) write_all(master, "q");
        char buffer[65536];
        pollfd readable{master, POLLIN, 0};
        if (poll(&readable, 1, 50) > 0 && read(master, buffer, sizeof buffer) <= 0) break;
        reaped = wait4(child, &status, WNOHANG, &usage) == child;
    }
    if (!reaped) wait4(child, &status, 0, &usage);
    close(master);

    const auto sizes = frame_sizes(out);
    if (sizes.empty()) {
        std::printf("no frames (exit status %d)\n", WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
        return 1;
    }
    std::vector<size_t> later(sizes.begin() + 1, sizes.end());
    std::sort(later.begin(), later.end());
    size_t total = 0;
    for (auto s : later) total += s;
    const double refreshes = elapsed * 70;
    const double cpu_ms =
        (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
    auto at = [&](double q) {
        return later.empty() ? 0.0 : static_cast<double>(later[static_cast<size_t>(q * (later.size() - 1))]);
    };
    std::printf("%s %dx%d, %s, %s, %.1f s (%.0f refreshes)\n", options.toy.c_str(), options.columns, options.rows,
                options.picture.c_str(), options.still ? "mouse still" : "mouse moving", elapsed, refreshes);
    std::printf("first frame (full picture): %zu bytes\n", sizes.front());
    std::printf("later frames sent: %zu; bytes each: mean %.0f, median %.0f, 90%% %.0f, max %.0f; per refresh %.0f\n",
                later.size(), later.empty() ? 0.0 : static_cast<double>(total) / later.size(), at(0.5), at(0.9), at(1.0),
                static_cast<double>(total) / refreshes);
    if (steady_from_ns >= 0)
        std::printf("CPU of the toy: %.3f ms per refresh (steady, from its second second on)\n",
                    steady_ns / 1e6 / steady_refreshes);
    std::printf("CPU of the toy over its whole life: %.3f ms per refresh (start-up and ending included)\n", cpu_ms / refreshes);
    return 0;
}
