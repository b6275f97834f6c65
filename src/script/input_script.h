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
//
// A script file is read twice, a line at a time: checked whole at start-up, so that a bad
// line is refused before anything is drawn, then played as the clock reaches its events.
// Memory does not grow with its length.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "clock.h"
#include "input_sink.h"
#include "keys.h"
#include "result.h"

namespace pc {

// The longest line (not counting its line break) and the latest time a script may have.
inline constexpr std::size_t kMaxScriptLineBytes = 4096;
inline constexpr Micros kMaxScriptTime = Micros{24} * 3600 * 1000 * 1000;  // a day of emulated time

struct ScriptEvent {
    enum class Kind {
        mouse,
        key,
        end
    };
    Micros time = 0;
    Kind kind = Kind::end;
    std::int32_t x = 0, y = 0;
    int buttons = 0;
    KeyEvent key{};
    bool operator==(const ScriptEvent&) const = default;
};

// Reads a script's lines in order into events: the rules every line must follow and the
// messages that refuse one, naming the file, the line's number and what was expected.
class ScriptReader {
public:
    explicit ScriptReader(std::string_view name);

    // An event, nothing (a blank or comment line), or the message refusing the line.
    using Result = std::variant<std::monostate, ScriptEvent, std::string>;
    Result line(std::string_view text);  // without its line break
    Result line_too_long();  // the next line is longer than kMaxScriptLineBytes
    // After the last line: the end event, when the script did not end with its own.
    std::optional<ScriptEvent> finish() const;

private:
    std::string where() const;

    std::string name_;  // as messages show it
    std::uint64_t number_ = 0;
    std::optional<ScriptEvent> last_;
};

// Parses a whole script; on failure the result is one line naming `name`, the line number
// and what was expected. The events always finish with exactly one end event.
std::variant<std::vector<ScriptEvent>, std::string> parse_script(std::string_view text, const std::string& name);

// A key as a script names it (so a recording of what a person pressed can be played again),
// or nothing for a key a script cannot name.
std::optional<std::string> script_key_name(const KeyEvent& key);

class InputScript {
public:
    explicit InputScript(std::vector<ScriptEvent> events);
    // Checks the whole file, then gives a script that reads it again as it is played; or
    // the one-line message refusing it.
    static Result<InputScript> open(const std::string& path);
    static InputScript empty() { return InputScript(std::vector<ScriptEvent>{}); }

    InputScript(InputScript&&) noexcept;
    InputScript& operator=(InputScript&&) noexcept;
    ~InputScript();

    // Hands every event due by `now` to the sink, in order. Why the run cannot go on as the
    // script said, when its file changed under the run.
    Problem deliver_until(Micros now, InputSink& sink);
    // The time of the next event not yet delivered, if any.
    std::optional<Micros> next_time() const;
    // Whether the end delivered was only the script running out, with no end line of its
    // own: where more input follows (the web page's), that input takes over there.
    bool ran_out() const { return ran_out_; }

private:
    class File;
    InputScript() = default;
    void advance();  // the next event into next_, or nothing after the last

    std::vector<ScriptEvent> events_;
    std::size_t at_ = 0;
    std::unique_ptr<File> file_;  // the file being played, when there is one
    std::optional<ScriptEvent> next_;
    Problem changed_;  // the file stopped playing: why
    bool ran_out_ = false;
};

}  // namespace pc
