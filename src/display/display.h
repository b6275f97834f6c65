// The one interface between the emulated PC and whatever shows its screen.
//
// A display shows the visual page through the palette and reports what the person does.
// It keeps no time of its own and no input state: the clock, the refresh and what input
// means (host keys, the key queue, the driver's position) live in the machine.
#pragma once

#include <memory>
#include <string>

#include "clock.h"
#include "input_sink.h"
#include "result.h"
#include "screen.h"

namespace pc {

class Display {
public:
    virtual ~Display() = default;  // closing gives the screen back as it was found

    virtual void present(const Picture& picture) = 0;
    virtual void poll(InputSink& sink) = 0;  // never blocks

    // Gives the host a moment while the toy is paused: a sleep of at most `at_most`.
    virtual void wait_for_host(Micros at_most);
    // Mouse driver functions 1, 2 and 4 reach the real pointer where there is one.
    virtual void show_pointer(bool /*visible*/) {}
    virtual void warp_pointer(int /*x*/, int /*y*/) {}
    // The host key for fullscreen, where a display has one.
    virtual void toggle_fullscreen() {}
    // A short word for the person about a host key's action (a screenshot saved, paused),
    // shown beside the picture for a moment, never in it. Without a place for it: stderr.
    virtual void notify(const std::string& message);
    // What lasts, in a few words, beside the picture and never in it: a hint at the start,
    // paused, recording; shown until it changes (empty: nothing). Where nobody looks (the
    // headless display) it is not shown.
    virtual void show_state(const std::string& /*state*/) {}
    // The program showed its `count`th page (numbered as the frame files are): the
    // pictures presented from now on are that page's.
    virtual void page_shown(long /*count*/) {}
};

// How a display is asked to show the toy.
struct DisplayOptions {
    std::string title;  // the toy's name
    bool integer_scaling = false;  // whole multiples only (the window)
    // Called, never to return, when the display goes away under the run (its server died).
    void (*lost)(const char* why) = nullptr;
    std::string terminal_picture;  // the terminal's: cells, sixel or kitty; empty: as the terminal answers
};

// Opening a display either gives one or says why not, in one line for a person.
using OpenResult = Result<std::unique_ptr<Display>>;

// Paced time's wait: gives control to the host until its next frame (a browser page's next
// requestAnimationFrame, drawn first) and returns then; at once where there is no such host.
// The web display defines it. A direct call rather than the display's virtual wait, because
// the page unwinds and rewinds the program's stack only through direct calls.
void wait_for_host_frame();

}  // namespace pc
