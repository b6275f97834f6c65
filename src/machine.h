// The emulated PC as one object: its pages, palette, mouse driver, video BIOS and keyboard,
// the display it shows on, and the clock that paces it. It owns time and what input means:
// the display's input reaches the parts through it, after the host keys are taken out. The
// toys reach it through the library calls (graphics_calls.h, dos_calls.h); it is built at
// the first call, which reads the settings.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "clock.h"
#include "display.h"
#include "frame_files.h"
#include "host_keys.h"
#include "input_script.h"
#include "keyboard.h"
#include "mouse_driver.h"
#include "pages.h"
#include "palette.h"
#include "settings.h"
#include "video_bios.h"

namespace pc {

class Machine final : private InputSink {
    Settings settings_;  // read first: the parts below are built from it

public:
    static Machine& instance();

    Pages pages;
    Palette palette;
    MouseDriver mouse;
    VideoBios bios;
    Keyboard keyboard;

    // Opens the display (once) and sets the graphics mode: both pages cleared, the palette
    // as the card sets it up, page 0 on screen. When no display can be had, the reason.
    std::optional<std::string> open_screen();
    void close_screen();  // gives the screen back; the text mode again
    bool screen_open() const { return screen_open_; }

    int visual_page() const { return visual_; }
    // A drawing operation changed `page`: shown again if it is on screen.
    void touched(int page)
    {
        if (page == visual_) visual_changed_ = true;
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
    void keep_pace();
    void give_host_frame();
    void present_if_changed();
    void carry_out(HostAction action);

    void mouse_moved(int x, int y) override { mouse.pointer_moved(x, y); }
    void buttons_changed(int mask) override { mouse.buttons_changed(mask); }
    void key_pressed(const KeyEvent& key) override;
    void closed() override { keyboard.end(); }

    Clock clock_;
    std::optional<InputScript> script_;  // the only input of the headless display
    std::optional<FrameFiles> frames_;
    std::unique_ptr<Display> display_;
    int visual_ = 0;  // the page on screen
    long pages_shown_ = 0;  // as the frame files number them
    bool screen_open_ = false;
    bool visual_changed_ = false;
};

inline Machine& machine() { return Machine::instance(); }

}  // namespace pc
