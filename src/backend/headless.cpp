// The headless display shows nothing: its input is the script and its output the frame
// files, both kept by the core.
#include "backends.h"

namespace pc {

namespace {

class HeadlessDisplay final : public Display {
public:
    void present(const Picture&) override {}
    void poll(InputSink&) override {}
};

}  // namespace

OpenResult open_headless_display() { return std::make_unique<HeadlessDisplay>(); }

}  // namespace pc
