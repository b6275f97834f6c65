// A virtual X server (Xvfb) of the test's own, on a display number it picks itself, so that
// tests can run side by side; with no window manager.
#pragma once

#include <csignal>
#include <optional>
#include <string>
#include <vector>

#include "process.h"

namespace test {

class VirtualScreen {
public:
    // A screen of `size` ("1296x1114"), its server's errors in <dir>/xvfb.log; `options` go
    // to the server as well (such as "-extension", "MIT-SHM": a server without it).
    VirtualScreen(const std::string& dir, const std::string& size, const std::vector<std::string>& options = {});
    const std::string& display() const { return display_; }  // empty when the server did not start
    void kill_server() { server_->signal(SIGKILL); }

private:
    std::optional<Process> server_;
    std::string display_;
};

}  // namespace test
