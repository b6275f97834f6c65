// The signals that end a run. SIGINT, SIGTERM, SIGHUP and the others whose default is to
// end the process (SIGXCPU, SIGUSR1, SIGUSR2, SIGALRM, SIGPROF, SIGVTALRM) are only noted
// here: the machine sees them at its next poll, closes the run's files, gives the screen
// back, and then ends as the signal would have (status 128 + n). A crash (SIGSEGV, SIGBUS,
// SIGFPE, SIGILL, SIGABRT) or SIGQUIT cannot wait for that: the cleanups registered here,
// which must be async-signal-safe, run in the handler before the signal's own action.
// SIGPIPE and SIGXFSZ are ignored: the write then fails, as on a full disk.
#pragma once

namespace pc {

void install_ending_signal_handlers();
int pending_ending_signal();  // the signal that asked the run to end, or 0

// Ends the process as `signal_number` would, now: its default action, raised.
[[noreturn]] void end_as_signal(int signal_number);

// The one registry of what a crash must still do: each cleanup runs before a crash signal's
// own action, the last registered first (the terminal given back, then the files sealed).
// Async-signal-safe cleanups only (close, rename, write).
void on_crash(void (*cleanup)());
void forget_crash_cleanup(void (*cleanup)());

}  // namespace pc
