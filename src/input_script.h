// Input scripts: the headless display's mouse and keyboard, one timed event a line.
//
//   <ms> mouse <x> <y> [<buttons>]
//   <ms> key [<key>]        <key>: one printable character, esc, enter or space, or the name
//                           of a key without a character (f1, up, ...), each with any of
//                           ctrl+, alt+ and shift+ before it
//   <ms> end                from then on a key is always waiting
//
// Blank lines and lines starting with '#' are ignored. A script without an end line ends at
// the time of its last line; no script at all ends at time 0.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "clock.h"
#include "display.h"
#include "keys.h"

namespace pc {

struct ScriptEvent {
    enum class Kind { mouse, key, end };
    Micros time = 0;
    Kind kind = Kind::end;
    std::int32_t x = 0, y = 0;
    int buttons = 0;
    KeyEvent key{};
    bool operator==(const ScriptEvent&) const = default;
};

// Parses a whole script; on failure the result is one line naming `name`, the line number
// and what was expected. The events always finish with exactly one end event.
std::variant<std::vector<ScriptEvent>, std::string> parse_script(const std::string& text, const std::string& name);

// A key as a script names it (so a recording of what a person pressed can be played again),
// or nothing for a key a script cannot name.
std::optional<std::string> script_key_name(const KeyEvent& key);

class InputScript {
public:
    explicit InputScript(std::vector<ScriptEvent> events);
    // Reads and parses the file; a file that cannot be read or parsed is refused (exit 2).
    static InputScript load(const std::string& path);
    static InputScript empty() { return InputScript({}); }

    // Hands every event due by `now` to the sink, in order.
    void deliver_until(Micros now, InputSink& sink);
    // The time of the next event not yet delivered, if any.
    std::optional<Micros> next_time() const;

private:
    std::vector<ScriptEvent> events_;
    std::size_t next_ = 0;
};

}  // namespace pc
