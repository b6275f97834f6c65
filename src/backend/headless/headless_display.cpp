// The headless display shows nothing: its input is the script and its output the frame
// files, both kept by the machine. What a display has no place to show goes to stderr.
#include "headless_display.h"

namespace pc {

namespace {

class HeadlessDisplay final : public Display {
public:
    void present(const Picture&) override {}
    void poll(InputSink&) override {}
};

}  // namespace

OpenResult open_headless_display(const DisplayOptions&) { return std::unique_ptr<Display>(std::make_unique<HeadlessDisplay>()); }

}  // namespace pc
