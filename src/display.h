// The one interface between the emulated PC and whatever shows its screen.
//
// A display shows the visual page through the palette and reports what the person does.
// It keeps no time of its own and no input state: the clock, the refresh and what input
// means (host keys, the key queue, the driver's position) live in the core.
#pragma once

#include <memory>
#include <string>
#include <variant>

#include "keys.h"
#include "screen.h"

namespace pc {

// Where a display reports input. Positions are already in screen pixels, clamped to
// 0..639 x 0..349; keys in the one vocabulary of keys.h.
class InputSink {
public:
    virtual void mouse_moved(int x, int y) = 0;
    virtual void buttons_changed(int mask) = 0;  // 1 left, 2 right, 4 middle
    virtual void key_pressed(const KeyEvent& key) = 0;
    virtual void closed() = 0;  // the person ended the run (closed the window, Ctrl+C)

protected:
    ~InputSink() = default;
};

class Display {
public:
    virtual ~Display() = default;  // closing gives the screen back as it was found

    virtual void present(const Picture& picture) = 0;
    virtual void poll(InputSink& sink) = 0;  // never blocks

    // Mouse driver functions 1, 2 and 4 reach the real pointer where there is one.
    virtual void show_pointer(bool /*visible*/) {}
    virtual void warp_pointer(int /*x*/, int /*y*/) {}
    // The host key for fullscreen, where a display has one.
    virtual void toggle_fullscreen() {}
    // A short word for the person about a host key's action (a screenshot saved, paused),
    // shown beside the picture for a moment, never in it. Without a place for it: stderr.
    virtual void notify(const std::string& message);
    // The program showed its `count`th page (numbered as the frame files are): the
    // pictures presented from now on are that page's.
    virtual void page_shown(long /*count*/) {}
};

// Opening a display either gives one or says why not, in one line for a person.
using OpenResult = std::variant<std::unique_ptr<Display>, std::string>;

}  // namespace pc
