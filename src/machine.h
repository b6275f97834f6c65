// The emulated PC as one object: its pages, palette, mouse driver, video BIOS and keyboard,
// the display it shows on, the files the run writes, and the clock that paces it. It owns
// time and what input means: the display's input reaches the parts through it, after the
// host keys are taken out. The toys reach it through the library calls (graphics_calls.h,
// dos_calls.h); it is built at the first call, which reads the settings.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "clock.h"
#include "display.h"
#include "host_keys.h"
#include "input_script.h"
#include "keyboard.h"
#include "mouse_driver.h"
#include "pages.h"
#include "palette.h"
#include "run_files.h"
#include "settings.h"
#include "video_bios.h"

namespace pc {

// Thrown out of a call of the toy's when the person asked to start the toy over; the
// library's entry point catches it and runs the toy again.
struct StartOver {};

class Machine final : private InputSink {
    Settings settings_;  // read first: the parts below are built from it

public:
    static Machine& instance()  // inline: every drawing call passes through here
    {
        static Machine machine;
        return machine;
    }
    ~Machine();

    Pages pages;
    Palette palette;
    MouseDriver mouse;
    VideoBios bios;
    Keyboard keyboard;

    // Opens the display (once) and sets the graphics mode: both pages cleared, the palette
    // as the card sets it up, page 0 on screen. When no display can be had, the reason.
    std::optional<std::string> open_screen();
    void close_screen();  // the run's files finished, the screen given back, the text mode again
    bool screen_open() const { return screen_open_; }

    int visual_page() const { return visual_; }
    // A drawing operation changed `page`: shown again if it is on screen.
    void touched(int page)
    {
        if (page == visual_) visual_changed_ = true;
    }
    void show_page(int page);  // writes the frame files, then waits for the next refresh

    void wait_for(Micros duration);
    void wait_for_key();
    void poll_input();
    Micros now() const { return clock_.now(); }

    void mouse_interrupt(REGS& regs);
    void bios_interrupt(REGS& regs);

    // After StartOver: everything as a fresh start finds it, but the display and the files.
    void start_over();

private:
    Machine();
    bool live() const { return !script_; }
    void wait_until(Micros t);
    void keep_pace();
    void give_host_frame();
    void present_if_changed();
    Picture on_screen();
    void carry_out(HostAction action);
    void take_input();
    void receive_input();  // poll_input but for the requests it leads to
    void check_requests();
    void begin_start_over();
    void stay_paused();

    void mouse_moved(int x, int y) override;
    void buttons_changed(int mask) override;
    void key_pressed(const KeyEvent& key) override;
    void closed() override;

    // The ways a run ends early: each finishes the run's files first.
    void finish_files();
    [[noreturn]] void end_by_signal(int signal_number);
    [[noreturn]] void end_for(const std::string& message);
    static void lost_display(const char* why);

    Clock clock_;
    std::optional<InputScript> script_;  // the only input of the headless display
    RunFiles files_;
    std::unique_ptr<Display> display_;
    std::array<Rgb6, kColours> shown_colours_{};
    int visual_ = 0;  // the page on screen
    long pages_shown_ = 0;  // as the frame files number them
    bool screen_open_ = false;
    bool visual_changed_ = false;

    // A live display's input waits here until the toy's next wait is over, where a headless
    // run would see it too, so that a recording of it plays back to the same frames.
    struct Staged {
        std::optional<std::pair<int, int>> position;
        std::optional<int> buttons;
        std::vector<KeyEvent> keys;
        bool closed = false;
        std::optional<std::size_t> start_over_at;  // F5 came after this many of the keys
        bool answers_a_key_wait() const { return !keys.empty() || closed || start_over_at; }
    } staged_;
    Micros script_clock_ = 0;  // where a headless run's clock stands at this point
    bool input_ended_ = false;
    bool paused_ = false;
    bool start_over_asked_ = false;
    bool files_failed_ = false;
    std::vector<HostAction> waiting_for_screen_;  // F12 and F9 before the screen was open  // the run's end is then a failure (status 1)
};

inline Machine& machine() { return Machine::instance(); }

}  // namespace pc
