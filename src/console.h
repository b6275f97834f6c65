// The console: the keyboard buffer and the millisecond wait.
#pragma once

#include <cstdint>
#include <deque>

namespace pc {

// Keys wait in order. After the end of input (a closed window, a script's end) a key is
// always waiting, so every program ends at its next key test.
class Keyboard {
public:
    static constexpr std::uint8_t kKeyAfterEnd = 27;  // reads as Esc

    void press(std::uint8_t code) { keys_.push_back(code); }
    void end() { ended_ = true; }
    bool waiting() const { return ended_ || !keys_.empty(); }
    std::uint8_t take();

private:
    std::deque<std::uint8_t> keys_;
    bool ended_ = false;
};

}  // namespace pc

int kbhit();               // non-zero when a key is waiting
int getch();               // the next key, waiting for one when none is
void delay(unsigned ms);   // waits that many milliseconds
