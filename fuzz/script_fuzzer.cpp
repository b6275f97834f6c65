// Any bytes as an input script. The whole-text parser and the file played a line at a time
// must agree: the same events at the same times, or the same refusal, one short line.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <variant>
#include <vector>

#include "input_script.h"

namespace {

void check(bool condition)
{
    if (!condition) std::abort();
}

// Rebuilds an event list from the callbacks so that it can be compared with the parser's list. The
// callbacks carry no time, so each event is stamped with now, which the delivery loop must set
// beforehand.
struct Sink final : pc::InputSink {
    std::vector<pc::ScriptEvent> events;
    pc::Micros now = 0;
    void mouse_moved(int x, int y) override
    {
        pc::ScriptEvent e;
        e.time = now;
        e.kind = pc::ScriptEvent::Kind::mouse;
        e.x = x;
        e.y = y;
        events.push_back(e);
    }
    // The mask goes into the event recorded last, so a mouse_moved has to come first: back() on an
    // empty vector is undefined.
    void buttons_changed(int mask) override { events.back().buttons = mask; }
    void key_pressed(const pc::KeyEvent& key) override
    {
        pc::ScriptEvent e;
        e.time = now;
        e.kind = pc::ScriptEvent::Kind::key;
        e.key = key;
        events.push_back(e);
    }
    void closed() override
    {
        // The kind keeps its default here, which has to match the parser's closing event for the
        // lists to compare equal.
        pc::ScriptEvent e;
        e.time = now;
        events.push_back(e);
    }
};

void check_message(const std::string& message)
{
    check(message.size() < 400);
    for (char c : message) check(static_cast<unsigned char>(c) >= 0x20 && c != 0x7f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // One in-memory file serves every input of the process; its /proc/self/fd name lets it be
    // opened by path like a script on disk.
    static const int file = memfd_create("script", 0);
    static const std::string path = "/proc/self/fd/" + std::to_string(file);
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    // Emptied first, or a 4-byte input after a 10-byte one would keep the old bytes 4 to 9.
    check(ftruncate(file, 0) == 0);
    check(pwrite(file, data, size, 0) == static_cast<ssize_t>(size));

    const auto parsed = pc::parse_script(text, path);
    auto opened = pc::InputScript::open(path);
    if (const auto* message = std::get_if<std::string>(&parsed)) {
        check_message(*message);
        check(!opened.ok());
        check(opened.reason() == "TRAMOL_INPUT: " + *message);
        return 0;
    }
    const auto& events = std::get<std::vector<pc::ScriptEvent>>(parsed);
    check(!events.empty() && events.back().kind == pc::ScriptEvent::Kind::end);
    // Equal neighbouring times pass; only a step backwards fails.
    for (std::size_t n = 1; n < events.size(); ++n) check(events[n - 1].time <= events[n].time);
    check(events.back().time <= pc::kMaxScriptTime);

    check(opened.ok());
    auto& script = opened.value();
    Sink sink;
    while (const auto next = script.next_time()) {
        // Since now starts at 0, the first round also rejects a negative time.
        check(*next >= sink.now);
        sink.now = *next;
        check(!script.deliver_until(*next, sink));  // the file stays as it was checked
    }
    check(sink.events == events);
    return 0;
}
