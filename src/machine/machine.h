// The emulated PC as one object: its pages, palette, mouse driver, video BIOS and keyboard,
// the display it shows on, the files the run writes, and the clock that paces it. It owns
// time and what input means: the display's input reaches the parts through it, after the
// host keys are taken out. The program's entry point builds it from the settings, a way to
// open the display, a clock and the run's files, and installs it for the library calls the
// toys make (graphics_calls.h, dos_calls.h).
#pragma once

#include <array>
#include <functional>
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
// program's entry point catches it and runs the toy again.
struct StartOver {};

// Why a run cannot go on, once the machine has finished its files and given the screen back.
struct RunEnds {
    int signal = 0;  // ended by this signal, or
    std::string reason;  // could not go on (a file could not be written, the script changed)
};
// What ends the program then, never returning: the entry point's, which alone turns the end
// into an exit status. (Not an exception: the web page's builds leave C++ exception catching
// out to stay small, and must end all the same.) Without one, RunEnds is thrown (tests).
using RunEnding = void (*)(const RunEnds& ending);

// Opens the display the settings chose, when the program first opens the screen.
using DisplayOpener = std::function<OpenResult()>;

class Machine final : private InputSink {
    Settings settings_;  // first: the parts below are built from it

public:
    // `script` is the input when there is one (a headless run's only input). `files` have
    // been started. `hint` tells the person how the toy is played, until a key first reaches it.
    Machine(Settings settings, DisplayOpener open_display, Clock clock, std::optional<InputScript> script,
            std::unique_ptr<RunFiles> files, std::string hint = {});
    ~Machine();  // the run's files finished, the screen given back
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    // Before the program's first call: the events at time 0 take effect. An F5 among them
    // asks for nothing, as the program begins afresh anyway.
    void take_first_input();
    // The run ends: its files finished, the screen given back. Whether a file could not be
    // finished (said on stderr), which makes the end a failure.
    bool finish_run();
    void set_ending(RunEnding ending) { ending_ = ending; }
    // Where the toy cannot be unwound to start it over (a build without exception catching),
    // an F5 from an input script ends the run saying so, instead of unwinding it.
    void refuse_scripted_start_over() { scripted_start_over_ = false; }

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

    // For the display's options: the display went away under the run (its server died), so
    // the files are finished and the process ends at once.
    static void display_lost(const char* why);
    // The web page: a script is played (a shared run) and the page's input takes over where
    // it runs out. True while it plays.
    bool replaying() const { return hands_over_ && script_.has_value(); }
    // The input so far as a script (TRAMOL_RECORD_INPUT's lines), closed by a line at the
    // time the run has reached, so that a replay lasts as long; empty without a recording.
    std::string input_so_far() const;

private:
    bool live() const { return !script_; }
    void wait_until(Micros t);
    void keep_pace();
    void give_host_frame();
    void present_if_changed();
    void show_state();
    Picture on_screen();
    void carry_out(HostAction action);
    void take_input();
    void receive_input();  // poll_input but for the requests it leads to
    void check_requests();
    void begin_start_over();
    void stay_paused();
    void hand_over();

    void mouse_moved(int x, int y) override;
    void buttons_changed(int mask) override;
    void key_pressed(const KeyEvent& key) override;
    void closed() override;

    // The ways a run ends early: each finishes the run's files and gives the screen back,
    // then ends the program (ending_).
    void finish_files();
    [[noreturn]] void end_by_signal(int signal_number);
    [[noreturn]] void end_for(const std::string& message);

    DisplayOpener open_display_;
    Clock clock_;
    std::optional<InputScript> script_;  // the only input of the headless display
    std::unique_ptr<RunFiles> files_;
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
    bool hands_over_ = false;  // the web page's input follows the script
    bool handing_over_ = false;  // the script ran out just now
    bool paused_ = false;
    std::string hint_;  // until a key reaches the toy
    std::string state_shown_;
    bool start_over_asked_ = false;
    bool files_failed_ = false;  // the run's end is then a failure (status 1)
    RunEnding ending_ = nullptr;
    bool scripted_start_over_ = true;
    bool beginning_ = false;  // the events before the program's first call
    std::vector<HostAction> waiting_for_screen_;  // F12 and F9 before the screen was open
};

}  // namespace pc
