// The headless display shows nothing: its input is the script and its output the frame
// files, both kept by the core. What a display has no place to show goes to stderr.
#include <cerrno>
#include <cstdio>

#include "backends.h"

namespace pc {

namespace {

class HeadlessDisplay final : public Display {
public:
    void present(const Picture&) override {}
    void poll(InputSink&) override {}
};

}  // namespace

void Display::notify(const std::string& message)
{
    std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, message.c_str());
}

OpenResult open_headless_display() { return std::make_unique<HeadlessDisplay>(); }

}  // namespace pc
