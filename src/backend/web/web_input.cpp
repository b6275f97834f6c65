#include "web_input.h"

#include <cmath>

#include "scaler.h"
#include "utf8.h"

namespace pc::web {

namespace {

struct NamedKey {
    std::string_view name;
    Key key;
};

// The browser's names for the keys without a character; the keypad's keys have the same
// names when Num Lock is off, and type digits when it is on.
constexpr NamedKey kNamedKeys[] = {
    {"Escape", Key::escape},  {"Esc", Key::escape},
    {"Enter", Key::enter},    {"Backspace", Key::backspace},
    {"Tab", Key::tab},        {"Insert", Key::insert},
    {"Delete", Key::del},     {"Del", Key::del},
    {"Home", Key::home},      {"End", Key::end},
    {"PageUp", Key::page_up}, {"PageDown", Key::page_down},
    {"ArrowUp", Key::up},     {"ArrowDown", Key::down},
    {"ArrowLeft", Key::left}, {"ArrowRight", Key::right},
    {"Up", Key::up},          {"Down", Key::down},
    {"Left", Key::left},      {"Right", Key::right},
    {"Pause", Key::pause},    {"Spacebar", Key::character},
};

// One UTF-8 character, or 0 when `text` is not exactly one.
char32_t one_character(std::string_view text) { return utf8::single_character(text).value_or(0); }

}  // namespace

std::optional<KeyEvent> key_event(std::string_view key, unsigned modifiers)
{
    if (key.size() >= 2 && key[0] == 'F') {
        int n = 0;
        for (char c : key.substr(1)) n = (c >= '0' && c <= '9' && n < 100) ? n * 10 + (c - '0') : 1000;
        if (n >= 1 && n <= 12) return pressed(function_key(n), modifiers);
    }
    for (const NamedKey& named : kNamedKeys)
        if (named.name == key) return named.key == Key::character ? typed(U' ') : pressed(named.key, modifiers);
    const char32_t c = one_character(key);
    if (c < 0x20 || c == 0x7F) return std::nullopt;  // no character, or a name we do not know
    const bool ctrl_letter = (modifiers & kCtrl) && !(modifiers & kAlt) && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'));
    if (ctrl_letter) return typed(c | 0x20, modifiers);
    return typed(c);
}

std::pair<int, int> pointer_position(double x, double y, double ratio, int w, int h)
{
    const window::Rect place = window::picture_place(w, h, false);
    // As the window does: the centre of the pixel the pointer is on, in device pixels.
    const double px = (std::floor(x) + 0.5) * ratio;
    const double py = (std::floor(y) + 0.5) * ratio;
    return {window::to_screen(px, place.x, place.w, kScreenWidth), window::to_screen(py, place.y, place.h, kScreenHeight)};
}

}  // namespace pc::web
