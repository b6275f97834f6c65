/*
 * Turns script text into a list of timed events and plays that list into an input sink. Parsing
 * runs from the text to lines, words and single events, and the first bad line stops it with a
 * message. The player keeps a cursor that only moves forward, so each delivery hands over what has
 * come due since the one before. Naming a key for a recording goes the other way, from event to
 * word, and shares the key and modifier tables with the parser.
 */
#include "input_script.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <fstream>
#include <limits>
#include <sstream>

#include "settings.h"

namespace pc {

namespace {

constexpr const char* kForms =
    "'<ms> mouse <x> <y> [<buttons>]', '<ms> key [<key>]' or '<ms> end'";

std::vector<std::string> split_words(const std::string& line)
{
    std::vector<std::string> words;
    std::istringstream in(line);
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

bool all_digits(const std::string& s)
{
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// Milliseconds, whole or with up to three decimals, as whole microseconds.
std::optional<Micros> parse_time(const std::string& word)
{
    const auto dot = word.find('.');
    // Without a dot, find gives npos and substr takes the whole word.
    const std::string whole = word.substr(0, dot);
    const std::string frac = dot == std::string::npos ? "" : word.substr(dot + 1);
    // Twelve digits at most keep the product below in range: 999999999999 ms is just under 10^15
    // microseconds.
    if (!all_digits(whole) || whole.size() > 12) return std::nullopt;
    // A dot needs digits on both sides, as all_digits refuses an empty string: "120." and ".5"
    // both fail.
    if (dot != std::string::npos && (!all_digits(frac) || frac.size() > 3)) return std::nullopt;
    Micros us = std::stoll(whole) * 1000;
    // Padding to three digits makes the fraction microseconds: "120.5" gives "5", then "500", so
    // 120000 + 500 = 120500.
    if (!frac.empty()) us += std::stoll((frac + "00").substr(0, 3));
    return us;
}

std::optional<std::int32_t> parse_int32(const std::string& word)
{
    std::int32_t value = 0;
    const char* first = word.data();
    const char* last = word.data() + word.size();
    // from_chars does not accept a leading plus sign, so it is stepped over here.
    if (first != last && *first == '+') ++first;
    const auto [end, error] = std::from_chars(first, last, value);
    // Stopping before the end means trailing text, as in "12a"; a value beyond 32 bits comes back
    // as an error.
    if (error != std::errc() || end != last || first == last) return std::nullopt;
    return value;
}

// The names of the keys without a character, as scripts write them.
struct NamedKey {
    const char* name;
    Key key;
};
constexpr NamedKey kNamedKeys[] = {
    {"esc", Key::escape},     {"enter", Key::enter},     {"backspace", Key::backspace}, {"tab", Key::tab},
    {"insert", Key::insert},  {"delete", Key::del},      {"home", Key::home},           {"end", Key::end},
    {"pageup", Key::page_up}, {"pagedown", Key::page_down}, {"up", Key::up},             {"down", Key::down},
    {"left", Key::left},      {"right", Key::right},     {"pause", Key::pause},         {"f1", Key::f1},
    {"f2", Key::f2},          {"f3", Key::f3},           {"f4", Key::f4},               {"f5", Key::f5},
    {"f6", Key::f6},          {"f7", Key::f7},           {"f8", Key::f8},               {"f9", Key::f9},
    {"f10", Key::f10},        {"f11", Key::f11},         {"f12", Key::f12},
};
struct NamedModifier {
    const char* prefix;
    unsigned bit;
};
// The order here is the order script_key_name writes them in: ctrl+, alt+, shift+. parse_key takes
// them in any order.
constexpr NamedModifier kNamedModifiers[] = {{"ctrl+", kCtrl}, {"alt+", kAlt}, {"shift+", kShift}};

// One character, as UTF-8: the character, or nothing when the word is not exactly one.
std::optional<char32_t> one_character(const std::string& word)
{
    const auto* s = reinterpret_cast<const unsigned char*>(word.data());
    const std::size_t length = word.size();
    if (length == 0) return std::nullopt;
    // The lead byte tells how many bytes follow it; 0x80 to 0xC1 cannot start a character and give
    // -1.
    const int extra = s[0] < 0x80 ? 0 : s[0] >= 0xF0 && s[0] < 0xF8 ? 3 : s[0] >= 0xE0 ? 2 : s[0] >= 0xC2 ? 1 : -1;
    if (extra < 0 || length != static_cast<std::size_t>(extra) + 1) return std::nullopt;
    // The mask keeps the lead byte's payload, and each later byte adds six bits. For C3 A9, 0xC3 &
    // 0x1F is 3, and (3 << 6) | 0x29 is 0xE9.
    char32_t c = extra ? s[0] & (0x3F >> extra) : s[0];
    for (int n = 1; n <= extra; ++n) {
        if ((s[n] & 0xC0) != 0x80) return std::nullopt;
        c = (c << 6) | (s[n] & 0x3F);
    }
    if (c <= ' ' || c == 0x7F || (c >= 0x80 && c < 0xA0) || c > 0x10FFFF) return std::nullopt;  // not printable
    return c;
}

std::optional<KeyEvent> parse_key(std::string word)
{
    unsigned modifiers = 0;
    // Strips prefixes until a pass finds none: "shift+ctrl+up" loses shift+ in the first pass and
    // ctrl+ in the second, leaving "up".
    for (bool found = true; found;) {
        found = false;
        for (const auto& m : kNamedModifiers) {
            const std::string prefix = m.prefix;
            // The word must be longer than the prefix, so something is left to name the key:
            // "ctrl++" is Ctrl with the plus key, while "ctrl+" alone is not stripped and names no
            // key.
            if (word.size() > prefix.size() && word.compare(0, prefix.size(), prefix) == 0) {
                modifiers |= m.bit;
                word.erase(0, prefix.size());
                found = true;
            }
        }
    }
    if (word == "space") return typed(' ', modifiers);
    for (const auto& named : kNamedKeys)
        if (word == named.name) return pressed(named.key, modifiers);
    if (const auto c = one_character(word)) return typed(*c, modifiers);
    return std::nullopt;
}

// The reverse of one_character: the lead byte marks the length and each following byte carries six
// bits, so 0xE9 becomes C3 A9. The caller has already ruled out values above 0x10FFFF.
void append_utf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Reads one event line, or says what was expected.
std::variant<ScriptEvent, std::string> parse_line(const std::vector<std::string>& words)
{
    ScriptEvent event;
    // words[0] exists because parse_script skips blank lines before calling.
    const auto time = parse_time(words[0]);
    if (!time) return "expected a time in milliseconds (like 120 or 120.5, at most three decimals) first, got '" + words[0] + "'";
    event.time = *time;
    if (words.size() < 2) return std::string("expected an event after the time: ") + kForms;
    const std::string& verb = words[1];
    if (verb == "mouse") {
        event.kind = ScriptEvent::Kind::mouse;
        if (words.size() < 4 || words.size() > 5) return "expected '<ms> mouse <x> <y> [<buttons>]'";
        const auto x = parse_int32(words[2]);
        const auto y = parse_int32(words[3]);
        if (!x || !y) return "expected whole-number mouse coordinates that fit in 32 bits, got '" + words[2] + " " + words[3] + "'";
        event.x = *x;
        event.y = *y;
        // Without a mask the buttons stay 0, so a plain move also reports all buttons as up.
        if (words.size() == 5) {
            const auto mask = parse_int32(words[4]);
            if (!mask || *mask < 0 || *mask > 7)
                return "expected a button mask 0..7 (1 left, 2 right, 4 middle), got '" + words[4] + "'";
            event.buttons = *mask;
        }
    } else if (verb == "key") {
        event.kind = ScriptEvent::Kind::key;
        // A bare "key" presses the space bar.
        event.key = typed(' ');
        if (words.size() > 3) return "expected '<ms> key [<key>]' with one key";
        if (words.size() == 3) {
            const auto key = parse_key(words[2]);
            if (!key)
                return "expected a key: one printable character, esc, enter or space, or a key's name (backspace, tab, "
                       "insert, delete, home, end, pageup, pagedown, up, down, left, right, pause, f1 ... f12), each "
                       "with any of ctrl+, alt+, shift+ before it; got '" + words[2] + "'";
            event.key = *key;
        }
    } else if (verb == "end") {
        event.kind = ScriptEvent::Kind::end;
        if (words.size() != 2) return "expected nothing after 'end'";
    } else {
        return std::string("expected ") + kForms + ", got '" + verb + "'";
    }
    return event;
}

}  // namespace

std::variant<std::vector<ScriptEvent>, std::string> parse_script(const std::string& text, const std::string& name)
{
    std::vector<ScriptEvent> events;
    std::istringstream in(text);
    int number = 0;
    for (std::string line; std::getline(in, line);) {
        // Skipped lines count too, so a message names the line as an editor shows it.
        ++number;
        // getline leaves the carriage return of a CRLF line end in place.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const auto words = split_words(line);
        // The test is on the first word, so an indented '#' also starts a comment line.
        if (words.empty() || words[0][0] == '#') continue;
        const std::string where = name + ":" + std::to_string(number) + ": ";
        if (!events.empty() && events.back().kind == ScriptEvent::Kind::end)
            return where + "expected no line after 'end', which must be the last event";
        auto parsed = parse_line(words);
        if (auto* message = std::get_if<std::string>(&parsed)) return where + *message;
        const auto& event = std::get<ScriptEvent>(parsed);
        // Equal times are allowed, and such events keep their order in the script.
        if (!events.empty() && event.time < events.back().time)
            return where + "expected a time no earlier than the line before (times never decrease), got '" + words[0] + "'";
        events.push_back(event);
    }
    // The default kind is end, so only the time needs setting: a script whose last line is at 500
    // ms ends at 500000 microseconds.
    if (events.empty() || events.back().kind != ScriptEvent::Kind::end) {
        ScriptEvent end;
        end.time = events.empty() ? 0 : events.back().time;
        events.push_back(end);
    }
    return events;
}

std::optional<std::string> script_key_name(const KeyEvent& key)
{
    std::string name;
    for (const auto& m : kNamedModifiers)
        if (key.modifiers & m.bit) name += m.prefix;
    if (key.key == Key::character) {
        // A space inside a word would be split by the parser, so it is written by name.
        if (key.character == ' ') return name + "space";
        // The control ranges one_character refuses get no name, so a recording does not hold a key
        // word the parser would reject.
        if (key.character < ' ' || key.character == 0x7F || (key.character >= 0x80 && key.character < 0xA0) ||
            key.character > 0x10FFFF)
            return std::nullopt;
        append_utf8(name, key.character);
        return name;
    }
    for (const auto& named : kNamedKeys)
        if (key.key == named.key) return name + named.name;
    return std::nullopt;
}

InputScript::InputScript(std::vector<ScriptEvent> events) : events_(std::move(events))
{
    if (events_.empty()) events_.push_back(ScriptEvent{});  // no script: the run ends at once
}

InputScript InputScript::load(const std::string& path)
{
    const std::string what = "TRAMOL_INPUT: cannot read the input script '" + path + "': ";
    std::error_code error;
    // With an error_code the test does not throw; a missing path is simply no directory, and the
    // open below reports it.
    if (std::filesystem::is_directory(path, error)) refuse(what + "it is a directory");
    std::ifstream file(path, std::ios::binary);
    if (!file) refuse(what + std::strerror(errno));
    const std::string text{std::istreambuf_iterator<char>(file), {}};
    if (file.bad()) refuse(what + "read error");
    auto parsed = parse_script(text, path);
    // refuse must not return: the std::get after it would throw on a variant that holds a message.
    if (auto* message = std::get_if<std::string>(&parsed)) refuse("TRAMOL_INPUT: " + *message);
    return InputScript(std::get<std::vector<ScriptEvent>>(std::move(parsed)));
}

// Needs events in time order, as the loop stops at the first one still ahead. With events at 100,
// 100 and 250 ms and now at 100000, the first two are delivered and next_ rests on the third, so
// no event is handed over twice.
void InputScript::deliver_until(Micros now, InputSink& sink)
{
    for (; next_ < events_.size() && events_[next_].time <= now; ++next_) {
        const ScriptEvent& e = events_[next_];
        switch (e.kind) {
        case ScriptEvent::Kind::mouse:
            // The position goes first, so a press on the same line is reported after the pointer
            // has arrived.
            sink.mouse_moved(e.x, e.y);
            sink.buttons_changed(e.buttons);
            break;
        case ScriptEvent::Kind::key: sink.key_pressed(e.key); break;
        case ScriptEvent::Kind::end: sink.closed(); break;
        }
    }
}

std::optional<Micros> InputScript::next_time() const
{
    // Past the last event there is nothing left to wait for.
    if (next_ >= events_.size()) return std::nullopt;
    return events_[next_].time;
}

}  // namespace pc
