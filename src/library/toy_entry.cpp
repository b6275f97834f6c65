// The toys' entry point: it runs the toy's own main, and runs it again from the start when
// the person asks to start the toy over, as a fresh start of the program would.
//
// A fresh start also finds the toy's own variables as they were: the build puts the toys'
// static data in sections of their own (see CMakeLists.txt), which are kept as they stood
// before the toy first ran and put back before it runs again.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <vector>

#include "ending_signals.h"
#include "graphics_calls.h"
#include "machine.h"

int toy_main();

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
    ToyData(char* start, char* stop) : start_(start), size_(start && stop ? static_cast<std::size_t>(stop - start) : 0), saved_(size_)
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

// A standard descriptor closed at the start would be given to the first file the run opens,
// and what is meant for standard error would land in it: each closed one reads and writes
// /dev/null instead (open gives the lowest free descriptor, so it is that one).
void keep_standard_descriptors()
{
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd)
        if (fcntl(fd, F_GETFD) < 0 && errno == EBADF) open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
}

}  // namespace

int main()
{
    keep_standard_descriptors();
    pc::install_ending_signal_handlers();  // before the first file, which they finish on a signal
    const ToyData data(__start_toy_data, __stop_toy_data), zero(__start_toy_zero, __stop_toy_zero);
    for (;;) {
        try {
            // Ended by exit, not by returning: a program that has handed its stack to a browser
            // page between frames is no longer ended by main's return.
            std::exit(toy_main());
        } catch (const pc::StartOver&) {
            data.put_back();
            zero.put_back();
            pc::machine().start_over();
            pc::library::g_drawing_pixels = nullptr;  // the screen is closed until the toy opens it again
        }
    }
}
