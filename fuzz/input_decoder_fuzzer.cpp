// Any bytes from a terminal, fed to the input decoder in pieces at moving times. Each piece
// is a byte saying its length and how far the clock moves, then that many bytes; at the end
// the clock moves past every wait.
#include <cstdint>
#include <cstdlib>

#include "input_decoder.h"

namespace {

void check(bool condition)
{
    if (!condition) std::abort();
}

struct Events final : pc::terminal::InputEvents {
    void key(const pc::KeyEvent& key) override { check(key.modifiers <= (pc::kShift | pc::kCtrl | pc::kAlt)); }
    void interrupt() override {}
    void mouse(int button_code, int column, int row, bool) override
    {
        for (int n : {button_code, column, row}) check(n >= -32 && n <= 1'000'000);
    }
    void status_reply() override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace std::chrono_literals;
    static constexpr std::chrono::milliseconds kSteps[] = {0ms, 30ms, 50ms, 1500ms};
    pc::terminal::InputDecoder decoder;
    Events events;
    auto now = pc::terminal::Steady::time_point{} + 1h;
    for (std::size_t at = 0; at < size;) {
        const std::uint8_t head = data[at++];
        const std::size_t length = std::min<std::size_t>(head & 63, size - at);
        decoder.feed(std::string_view(reinterpret_cast<const char*>(data + at), length));
        at += length;
        now += kSteps[head >> 6];
        decoder.decode(now, events);
    }
    for (int n = 0; n < 3; ++n) {
        now += 2s;
        decoder.decode(now, events);
    }
    return 0;
}
