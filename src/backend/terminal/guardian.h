// The terminal's guardian: a tiny process started with the terminal display, which gives
// the terminal back should the toy vanish without doing it itself (SIGKILL, a crash no
// handler saw). It holds one end of a socket to the toy and hears from it whether the toy
// has the screen; when the socket closes while the toy had it, it writes the leave sequence,
// puts back the settings the terminal was found with, and ends. When the toy ends normally,
// so does the guardian.
//
// It lives in a process group of its own (signals to the toy's group do not reach it) and
// ignores the terminal's signals; it keeps only the terminal and the socket open.
#pragma once

#include <termios.h>

#include <cstddef>

namespace pc::terminal {

// Starts the guardian for this terminal. False when it cannot be had: the display works on
// without one.
bool start_guardian(int in_fd, int out_fd, const termios& original, const char* leave, std::size_t leave_size);

// Tells the guardian whether the toy has the screen now. Safe in a signal handler.
void tell_guardian(bool on_screen);

// The display closes: the guardian ends with it.
void stop_guardian();

// Writes all of `text` to the terminal, waiting a little while it is full but never for long:
// a stuck terminal must not keep a dying process alive. Safe in a signal handler.
void write_bounded(int fd, const char* text, std::size_t size);

}  // namespace pc::terminal
