// The keyboard: the bytes the console gives for each key, and the buffer they wait in.
#pragma once

#include <cstdint>
#include <deque>

#include "keys.h"

namespace pc {

// What `getch` gives for a key: a character in the PC's character set (ASCII, code page
// 437 above it, '?' for a character it has not got, a control code for Ctrl with a letter),
// or 0 then the PC scan code for a key without a character. Empty for keys that give none.
struct ConsoleCodes {
    std::uint8_t bytes[2]{};
    int count = 0;
};
ConsoleCodes console_codes(const KeyEvent& key);

// Keys wait in order. After the end of input (a closed window, a script's end) a key is
// always waiting, so every program ends at its next key test.
class Keyboard {
public:
    static constexpr std::uint8_t kKeyAfterEnd = 27;  // reads as Esc

    void press(const KeyEvent& key);
    void end() { ended_ = true; }
    void forget_keys() { bytes_.clear(); }  // the keys waiting go; an end stays
    bool waiting() const { return ended_ || !bytes_.empty(); }
    std::uint8_t take();

private:
    std::deque<std::uint8_t> bytes_;
    bool ended_ = false;
};

}  // namespace pc
