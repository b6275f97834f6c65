// Where the person's input goes, whoever reports it: a display, or an input script.
// Positions are already in screen pixels, clamped to 0..639 x 0..349; keys in the one
// vocabulary of keys.h.
#pragma once

#include "keys.h"

namespace pc {

class InputSink {
public:
    virtual void mouse_moved(int x, int y) = 0;
    virtual void buttons_changed(int mask) = 0;  // 1 left, 2 right, 4 middle
    virtual void key_pressed(const KeyEvent& key) = 0;
    virtual void closed() = 0;  // the person ended the run (closed the window, Ctrl+C)

protected:
    ~InputSink() = default;
};

}  // namespace pc
