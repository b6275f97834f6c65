/*
 * Starts Xvfb and waits for it to report its display number through a pipe; if none arrives, the
 * display name stays empty.
 */
#include "virtual_screen.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

namespace test {

VirtualScreen::VirtualScreen(const std::string& dir, const std::string& size, const std::vector<std::string>& options)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    Program xvfb{"Xvfb", {"-displayfd", std::to_string(kPassedFd), "-screen", "0", size + "x24", "-nolisten", "tcp", "-noreset"}};
    xvfb.args.insert(xvfb.args.end(), options.begin(), options.end());
    xvfb.errors = dir + "/xvfb.log";
    xvfb.pass_fd = fds[1];
    server_.emplace(xvfb);
    // With this process's write end closed, a server that dies early ends the read at once instead
    // of using up the timeout.
    close(fds[1]);
    // The server writes its display's number when it is ready.
    std::string number;
    // The ten seconds apply to each wait for a character, not to the whole number. "99" and a
    // newline give ":99".
    pollfd ready{fds[0], POLLIN, 0};
    char c = 0;
    while (poll(&ready, 1, 10000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (!number.empty()) display_ = ":" + number;
}

}  // namespace test
