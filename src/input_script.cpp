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
    const std::string whole = word.substr(0, dot);
    const std::string frac = dot == std::string::npos ? "" : word.substr(dot + 1);
    if (!all_digits(whole) || whole.size() > 12) return std::nullopt;
    if (dot != std::string::npos && (!all_digits(frac) || frac.size() > 3)) return std::nullopt;
    Micros us = std::stoll(whole) * 1000;
    if (!frac.empty()) us += std::stoll((frac + "00").substr(0, 3));
    return us;
}

std::optional<std::int32_t> parse_int32(const std::string& word)
{
    std::int32_t value = 0;
    const char* first = word.data();
    const char* last = word.data() + word.size();
    if (first != last && *first == '+') ++first;
    const auto [end, error] = std::from_chars(first, last, value);
    if (error != std::errc() || end != last || first == last) return std::nullopt;
    return value;
}

std::optional<std::uint8_t> parse_key(const std::string& word)
{
    if (word == "esc") return 27;
    if (word == "enter") return 13;
    if (word == "space") return 32;
    if (word.size() == 1 && word[0] > ' ' && word[0] < 127) return static_cast<std::uint8_t>(word[0]);
    return std::nullopt;
}

// Reads one event line, or says what was expected.
std::variant<ScriptEvent, std::string> parse_line(const std::vector<std::string>& words)
{
    ScriptEvent event;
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
        if (words.size() == 5) {
            const auto mask = parse_int32(words[4]);
            if (!mask || *mask < 0 || *mask > 7)
                return "expected a button mask 0..7 (1 left, 2 right, 4 middle), got '" + words[4] + "'";
            event.buttons = *mask;
        }
    } else if (verb == "key") {
        event.kind = ScriptEvent::Kind::key;
        event.key = ' ';
        if (words.size() > 3) return "expected '<ms> key [<key>]' with one key";
        if (words.size() == 3) {
            const auto key = parse_key(words[2]);
            if (!key) return "expected a key: one printable character, esc, enter or space, got '" + words[2] + "'";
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

// A script's key as the keyboard reports it.
KeyEvent script_key(std::uint8_t code)
{
    if (code == 27) return pressed(Key::escape);
    if (code == 13) return pressed(Key::enter);
    return typed(code);
}

}  // namespace

std::variant<std::vector<ScriptEvent>, std::string> parse_script(const std::string& text, const std::string& name)
{
    std::vector<ScriptEvent> events;
    std::istringstream in(text);
    int number = 0;
    for (std::string line; std::getline(in, line);) {
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const auto words = split_words(line);
        if (words.empty() || words[0][0] == '#') continue;
        const std::string where = name + ":" + std::to_string(number) + ": ";
        if (!events.empty() && events.back().kind == ScriptEvent::Kind::end)
            return where + "expected no line after 'end', which must be the last event";
        auto parsed = parse_line(words);
        if (auto* message = std::get_if<std::string>(&parsed)) return where + *message;
        const auto& event = std::get<ScriptEvent>(parsed);
        if (!events.empty() && event.time < events.back().time)
            return where + "expected a time no earlier than the line before (times never decrease), got '" + words[0] + "'";
        events.push_back(event);
    }
    if (events.empty() || events.back().kind != ScriptEvent::Kind::end) {
        ScriptEvent end;
        end.time = events.empty() ? 0 : events.back().time;
        events.push_back(end);
    }
    return events;
}

InputScript::InputScript(std::vector<ScriptEvent> events) : events_(std::move(events))
{
    if (events_.empty()) events_.push_back(ScriptEvent{});  // no script: the run ends at once
}

InputScript InputScript::load(const std::string& path)
{
    const std::string what = "TRAMOL_INPUT: cannot read the input script '" + path + "': ";
    std::error_code error;
    if (std::filesystem::is_directory(path, error)) refuse(what + "it is a directory");
    std::ifstream file(path, std::ios::binary);
    if (!file) refuse(what + std::strerror(errno));
    const std::string text{std::istreambuf_iterator<char>(file), {}};
    if (file.bad()) refuse(what + "read error");
    auto parsed = parse_script(text, path);
    if (auto* message = std::get_if<std::string>(&parsed)) refuse("TRAMOL_INPUT: " + *message);
    return InputScript(std::get<std::vector<ScriptEvent>>(std::move(parsed)));
}

void InputScript::deliver_until(Micros now, InputSink& sink)
{
    for (; next_ < events_.size() && events_[next_].time <= now; ++next_) {
        const ScriptEvent& e = events_[next_];
        switch (e.kind) {
        case ScriptEvent::Kind::mouse:
            sink.mouse_moved(e.x, e.y);
            sink.buttons_changed(e.buttons);
            break;
        case ScriptEvent::Kind::key: sink.key_pressed(script_key(e.key)); break;
        case ScriptEvent::Kind::end: sink.closed(); break;
        }
    }
}

std::optional<Micros> InputScript::next_time() const
{
    if (next_ >= events_.size()) return std::nullopt;
    return events_[next_].time;
}

}  // namespace pc
