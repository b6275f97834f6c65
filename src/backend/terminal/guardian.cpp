#include "guardian.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <iterator>

namespace pc::terminal {

namespace {

// What the toy tells the guardian, a byte a message.
constexpr char kOnScreen = 'T';  // the toy has taken the screen
constexpr char kRestored = 'R';  // the toy has given it back

// The toy's end of the socket, and the guardian.
int g_socket = -1;
pid_t g_guardian = -1;

// Closes every descriptor but the three kept (all above 2), then puts /dev/null on 0, 1
// and 2: the guardian holds neither the toy's output nor its errors.
void keep_only(int a, int b, int c)
{
    int keep[] = {a, b, c};
    std::sort(std::begin(keep), std::end(keep));
    unsigned from = 0;
    for (int fd : keep) {
        if (static_cast<unsigned>(fd) > from && close_range(from, static_cast<unsigned>(fd) - 1, 0) != 0)
            for (unsigned n = from; n < static_cast<unsigned>(fd); ++n) close(static_cast<int>(n));
        from = static_cast<unsigned>(fd) + 1;
    }
    if (close_range(from, ~0u, 0) != 0)
        for (unsigned n = from; n < 1024; ++n) close(static_cast<int>(n));
    for (int n = 0; n < 3; ++n) open("/dev/null", O_RDWR);
}

// The guardian's whole life, in the child: only system calls from here on.
[[noreturn]] void guard(int socket, int in_fd, int out_fd, const termios& original, const char* leave, std::size_t leave_size)
{
    setpgid(0, 0);
    prctl(PR_SET_NAME, "tramol-guardian");
    for (int n = 1; n < NSIG; ++n) signal(n, SIG_DFL);
    // Keys and hang-ups of the terminal are the toy's business; SIGTTOU, so that a guardian
    // in the background may still write to the terminal and set it.
    for (int n : {SIGINT, SIGHUP, SIGQUIT, SIGTSTP, SIGTTIN, SIGTTOU, SIGPIPE}) signal(n, SIG_IGN);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    socket = fcntl(socket, F_DUPFD, 3);
    in_fd = fcntl(in_fd, F_DUPFD, 3);
    out_fd = fcntl(out_fd, F_DUPFD, 3);
    keep_only(socket, in_fd, out_fd);

    bool on_screen = false;
    for (;;) {
        char said[64];
        const ssize_t n = read(socket, said, sizeof said);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // the toy is gone, or has closed the display
        for (ssize_t k = 0; k < n; ++k) {
            if (said[k] == kOnScreen) on_screen = true;
            if (said[k] == kRestored) on_screen = false;
        }
    }
    if (on_screen) {
        write_bounded(out_fd, leave, leave_size);
        tcsetattr(in_fd, TCSANOW, &original);
    }
    _exit(0);
}

}  // namespace

void write_bounded(int fd, const char* text, std::size_t size)
{
    for (int tries = 0; size > 0 && tries < 20;) {
        const ssize_t n = write(fd, text, size);
        if (n > 0) {
            text += n;
            size -= static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN) return;
        pollfd out{fd, POLLOUT, 0};
        poll(&out, 1, 50);
        ++tries;
    }
}

bool start_guardian(int in_fd, int out_fd, const termios& original, const char* leave, std::size_t leave_size)
{
    if (g_socket >= 0) return true;
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return false;
    const pid_t pid = fork();
    if (pid < 0) {
        close(ends[0]);
        close(ends[1]);
        return false;
    }
    if (pid == 0) {
        close(ends[0]);
        guard(ends[1], in_fd, out_fd, original, leave, leave_size);
    }
    close(ends[1]);
    g_socket = ends[0];
    g_guardian = pid;
    return true;
}

void tell_guardian(bool on_screen)
{
    if (g_socket < 0) return;
    const int saved_errno = errno;
    const char message = on_screen ? kOnScreen : kRestored;
    send(g_socket, &message, 1, MSG_NOSIGNAL | MSG_DONTWAIT);  // a guardian that is gone changes nothing
    errno = saved_errno;
}

void stop_guardian()
{
    if (g_socket < 0) return;
    tell_guardian(false);
    close(g_socket);
    g_socket = -1;
    // It ends as soon as it reads the end; a guardian that does not is left to the system.
    for (int waited = 0; waited < 100; ++waited) {
        const pid_t done = waitpid(g_guardian, nullptr, WNOHANG);
        if (done != 0) break;  // reaped, or not ours to reap
        const timespec millisecond{0, 1000000};
        nanosleep(&millisecond, nullptr);
    }
    g_guardian = -1;
}

}  // namespace pc::terminal
