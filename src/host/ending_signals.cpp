#include "ending_signals.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <iterator>

namespace pc {

namespace {

volatile sig_atomic_t g_pending = 0;

constexpr int kNotedSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGXCPU, SIGUSR1, SIGUSR2, SIGALRM, SIGPROF, SIGVTALRM};
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGQUIT};

constexpr int kMostCleanups = 4;
std::atomic<void (*)()> g_cleanups[kMostCleanups];

void note(int signal_number)
{
    if (!g_pending) g_pending = signal_number;
}

void on_crash_signal(int signal_number)
{
    for (int n = kMostCleanups - 1; n >= 0; --n)
        if (auto run = g_cleanups[n].exchange(nullptr)) run();
    signal(signal_number, SIG_DFL);
    raise(signal_number);  // blocked in here: it lands as the handler returns
}

void install(int signal_number, void (*handler)(int))
{
    struct sigaction old {};
    sigaction(signal_number, nullptr, &old);
    if (old.sa_handler == SIG_IGN) return;  // a signal the caller told us to ignore stays ignored
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(signal_number, &action, nullptr);
}

}  // namespace

void install_ending_signal_handlers()
{
    // A file grown past the size limit is a write that failed, as on a full disk, not a
    // reason to die on the spot.
    signal(SIGXFSZ, SIG_IGN);
    signal(SIGPIPE, SIG_IGN);  // the same for a pipe whose reader has gone
    for (int s : kNotedSignals) install(s, note);
    for (int s : kCrashSignals) install(s, on_crash_signal);
}

int pending_ending_signal() { return g_pending; }

void end_as_signal(int signal_number)
{
    signal(signal_number, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal_number);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(signal_number);
    std::_Exit(128 + signal_number);  // a signal whose default is to be ignored
}

void on_crash(void (*cleanup)())
{
    // After the last one in use, so that the order of registering is kept.
    int free = kMostCleanups;
    while (free > 0 && g_cleanups[free - 1].load() == nullptr) --free;
    if (free < kMostCleanups) g_cleanups[free].store(cleanup);
}

void forget_crash_cleanup(void (*cleanup)())
{
    for (auto& slot : g_cleanups) {
        void (*held)() = cleanup;
        slot.compare_exchange_strong(held, nullptr);
    }
}

}  // namespace pc
