// The emulated PC as one object: its pages, palette, mouse driver, video BIOS and keyboard,
// the display it shows on, and the clock that paces it. The toys reach it through the
// library calls (pages.h, palette.h, interrupts.h, console.h); it is built at the first
// call, which reads the settings.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "clock.h"
#include "console.h"
#include "display.h"
#include "frame_files.h"
#include "input_script.h"
#include "mouse_driver.h"
#include "pages.h"
#include "palette.h"
#include "settings.h"
#include "video_bios.h"

namespace pc {

// The graphics library's state besides the pixels.
struct GraphicsState {
    int active = 0, visual = 0;  // the page drawn on, the page on screen
    int colour = 15;
    int x = 0, y = 0;  // current position of moveto and lineto
    int fill_pattern = 1, fill_colour = 15;
};

class Machine final : private InputSink {
    Settings settings_;  // read first: the parts below are built from it

public:
    static Machine& instance()  // inline: every drawing call passes through here
    {
        static Machine machine;
        return machine;
    }

    Pages pages;
    Palette palette;
    MouseDriver mouse;
    VideoBios bios;
    Keyboard keyboard;

    void open_graphics(int driver, int mode);
    void close_graphics();
    bool graphics_open() const { return graphics_open_; }
    // The state for an operation that goes to the screen driver: when the screen did not
    // open this ends the program as the graphics library does.
    GraphicsState& graphics()
    {
        if (!graphics_open_) fail_not_initialized();
        return state_;
    }
    GraphicsState& state() { return state_; }
    void touched(int page)
    {
        if (page == state_.visual) visual_changed_ = true;
    }

    void show_page(int page);  // writes the frame file, then waits for the next refresh
    void wait_for(Micros duration);
    void wait_for_key();
    void poll_input();
    Micros now() const { return clock_.now(); }

    void mouse_interrupt(REGS& regs);
    void bios_interrupt(REGS& regs);

private:
    Machine();
    void wait_until(Micros t);
    void present_if_changed();
    [[noreturn]] void fail_not_initialized() const;

    void mouse_moved(int x, int y) override { mouse.pointer_moved(x, y); }
    void buttons_changed(int mask) override { mouse.buttons_changed(mask); }
    void key_pressed(std::uint8_t code) override { keyboard.press(code); }
    void closed() override { keyboard.end(); }

    Clock clock_;
    std::optional<InputScript> script_;  // the only input of the headless display
    std::optional<FrameFiles> frames_;
    std::unique_ptr<Display> display_;
    std::string no_display_reason_;
    GraphicsState state_;
    bool graphics_open_ = false;
    bool visual_changed_ = false;
};

inline Machine& machine() { return Machine::instance(); }

}  // namespace pc
