// A key as a person's machine reports it, in one vocabulary for every display: which key,
// the character it typed, and the modifiers held. What it means (a host key or the toy's,
// and which bytes the console gives for it) is decided elsewhere, once.
#pragma once

#include <cstdint>

namespace pc {

enum class Key : std::uint8_t {
    character,  // a key that types KeyEvent::character
    escape,
    enter,
    backspace,
    tab,
    insert,
    del,
    home,
    end,
    page_up,
    page_down,
    up,
    down,
    left,
    right,
    f1,
    f2,
    f3,
    f4,
    f5,
    f6,
    f7,
    f8,
    f9,
    f10,
    f11,
    f12,
    pause,
};

inline constexpr Key function_key(int n) { return static_cast<Key>(static_cast<int>(Key::f1) + n - 1); }

enum Modifier : unsigned {
    kShift = 1,
    kCtrl = 2,
    kAlt = 4,
};

struct KeyEvent {
    Key key = Key::character;
    char32_t character = 0;  // for Key::character: the character, as Unicode
    unsigned modifiers = 0;  // Modifier bits held
    bool repeat = false;  // the key is held down and repeats
    bool operator==(const KeyEvent&) const = default;
};

inline constexpr KeyEvent typed(char32_t c, unsigned modifiers = 0) { return KeyEvent{Key::character, c, modifiers}; }
inline constexpr KeyEvent pressed(Key key, unsigned modifiers = 0) { return KeyEvent{key, 0, modifiers}; }

}  // namespace pc
