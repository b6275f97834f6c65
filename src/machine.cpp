#include "machine.h"

#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "backend/backends.h"
#include "ending_signals.h"

namespace pc {

namespace {

// How often a real-time wait looks at the display's input.
constexpr Micros kPollInterval = 4000;

// The web build's one display is its page: paced to the browser's frames, and run from an
// input script instead of the page's input when one is given (for tests).
bool on_web_page(const Settings& settings) { return settings.video == VideoChoice::automatic && web_display_built(); }

Clock::Mode clock_mode(const Settings& settings)
{
    if (settings.video == VideoChoice::headless) return Clock::Mode::virtual_time;
    return on_web_page(settings) ? Clock::Mode::paced : Clock::Mode::real;
}

OpenResult open_chosen_display(const Settings& settings, void (*lost)(const char*))
{
    const DisplayOptions options{program_invocation_short_name, settings.integer_scaling, lost, settings.terminal_picture};
    switch (settings.video) {
    case VideoChoice::headless: return open_headless_display();
    case VideoChoice::window: return open_window_display(options);
    case VideoChoice::terminal: return open_terminal_display(options);
    case VideoChoice::automatic: break;
    }
    if (on_web_page(settings)) return open_web_display(options);
    std::string why;
    if (window_display_built()) {
        auto window = open_window_display(options);
        if (std::holds_alternative<std::unique_ptr<Display>>(window)) return window;
        why = "no window display (" + std::get<std::string>(window) + ")";
    } else {
        why = "this build has no window display";
    }
    if (terminal_display_built() && isatty(STDIN_FILENO) && isatty(STDOUT_FILENO)) return open_terminal_display(options);
    why += terminal_display_built() ? " and standard input and output are not a terminal" : " and no terminal display";
    return "no display could be opened: " + why +
           "; choose one with TRAMOL_VIDEO=window, TRAMOL_VIDEO=terminal or TRAMOL_VIDEO=headless";
}

// A display the person asked for by name but this build left out is refused at start-up.
void refuse_missing_display(VideoChoice choice)
{
    if (choice == VideoChoice::window && !window_display_built())
        refuse("TRAMOL_VIDEO='window' is not available: " + std::get<std::string>(open_window_display({})));
    if (choice == VideoChoice::terminal && !terminal_display_built())
        refuse("TRAMOL_VIDEO='terminal' is not available: " + std::get<std::string>(open_terminal_display({})));
}

void say(const std::string& message) { std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, message.c_str()); }

}  // namespace

Machine::Machine()
    : settings_(read_settings()), mouse(settings_.mouse_installed), clock_(clock_mode(settings_)),
      files_(settings_, program_invocation_short_name)
{
    refuse_missing_display(settings_.video);
    if (settings_.video == VideoChoice::headless || (on_web_page(settings_) && !settings_.input_path.empty()))
        script_ = settings_.input_path.empty() ? InputScript::empty() : InputScript::load(settings_.input_path);
    files_.start();
    install_ending_signal_handlers();
    on_crash(RunFiles::finish_in_emergency);
    poll_input();  // events at time 0 have taken effect before the program's first call
}

Machine::~Machine()
{
    finish_files();
    display_.reset();
}

std::optional<std::string> Machine::open_screen()
{
    screen_open_ = false;
    if (!display_) {
        auto opened = open_chosen_display(settings_, lost_display);
        if (auto* reason = std::get_if<std::string>(&opened)) return *reason;
        display_ = std::move(std::get<std::unique_ptr<Display>>(opened));
    }
    screen_open_ = true;
    for (int n = 0; n < Pages::kCount; ++n) pages.clear(n);
    palette.reset();
    bios.set_mode(kGraphicsMode);
    visual_ = 0;
    visual_changed_ = true;
    present_if_changed();
    return std::nullopt;
}

void Machine::close_screen()
{
    if (!screen_open_) return;
    finish_files();
    screen_open_ = false;
    display_.reset();  // gives the screen back: the window closes, the terminal is restored
    bios.set_mode(kTextMode);
    visual_ = 0;
}

Picture Machine::on_screen()
{
    shown_colours_ = palette.shown_colours();
    return Picture{pages.page(visual_), shown_colours_.data()};
}

void Machine::show_page(int page)
{
    visual_ = page;
    ++pages_shown_;
    if (display_) display_->page_shown(pages_shown_);
    const Micros refresh = next_refresh_after(clock_.now());
    if (auto problem = files_.page_shown(on_screen(), refresh)) end_for(*problem);
    script_clock_ = next_refresh_after(script_clock_);
    wait_until(refresh);
    visual_changed_ = true;
    present_if_changed();
}

void Machine::wait_for(Micros duration)
{
    script_clock_ += duration;
    wait_until(clock_.now() + duration);
}

void Machine::wait_until(Micros t)
{
    if (clock_.is_virtual()) {
        clock_.sleep_until(t);
        script_clock_ = clock_.now();
        poll_input();
        if (clock_.is_paced()) keep_pace();
        if (live()) take_input();
        return;
    }
    for (;;) {
        poll_input();
        present_if_changed();
        const Micros now = clock_.now();
        if (now >= t) break;
        clock_.sleep_until(std::min(t, now + kPollInterval));
    }
    take_input();
}

void Machine::wait_for_key()
{
    poll_input();
    while (!keyboard.waiting()) {
        if (clock_.is_paced() && live()) {
            give_host_frame();
            clock_.follow_wall();
            if (staged_.answers_a_key_wait()) script_clock_ = clock_.now();
            take_input();
        } else if (!live()) {
            const auto next = script_->next_time();  // a script always finishes with its end
            assert(next);
            clock_.sleep_until(*next);
            script_clock_ = clock_.now();
            if (clock_.is_paced()) keep_pace();
        } else {
            present_if_changed();
            clock_.sleep_until(clock_.now() + kPollInterval);
            // A headless run's clock goes straight to the key; here it is the time the key came.
            if (staged_.answers_a_key_wait()) script_clock_ = std::max(script_clock_, clock_.now());
            take_input();
        }
        poll_input();
    }
}

// Paced time: the host (a browser tab) gets its frames, once each, while the emulated time
// is ahead of the wall clock; each shows the visual page as it stands, as a monitor would.
void Machine::keep_pace()
{
    while (clock_.host_frame_due()) give_host_frame();
}

void Machine::give_host_frame()
{
    visual_changed_ = true;
    present_if_changed();
    wait_for_host_frame();
    clock_.host_frame_given();
    poll_input();
}

void Machine::poll_input()
{
    if (const int signal_number = pending_ending_signal()) end_by_signal(signal_number);
    if (script_)
        script_->deliver_until(clock_.now(), *this);
    else if (display_)
        display_->poll(*this);
    stay_paused();
    check_requests();
}

// While paused the toy's time stands still: nothing returns to it until the person goes on.
void Machine::stay_paused()
{
    if (!paused_) return;
    clock_.pause();
    while (paused_ && display_ && !staged_.closed) {
        if (const int signal_number = pending_ending_signal()) end_by_signal(signal_number);
        if (clock_.is_paced())
            wait_for_host_frame();  // a page's only way to wait
        else
            std::this_thread::sleep_for(std::chrono::microseconds(kPollInterval));
        display_->poll(*this);
        present_if_changed();
    }
    paused_ = false;
    clock_.resume();
}

void Machine::check_requests()
{
    if (!start_over_asked_) return;
    start_over_asked_ = false;
    throw StartOver{};
}

void Machine::start_over()
{
    keyboard = Keyboard{};
    mouse = MouseDriver(settings_.mouse_installed);
    bios.set_mode(kTextMode);
    screen_open_ = false;
    visual_ = 0;
    staged_ = Staged{};
    if (display_) display_->notify("started over");
}

// The live display's input, taken in where a headless run's clock would stand now, and
// written down for a recording of it.
void Machine::take_input()
{
    InputRecording* recording = input_ended_ ? nullptr : files_.input_recording();
    std::optional<std::string> problem;
    const int x = mouse.x(), y = mouse.y(), buttons = mouse.buttons();
    if (staged_.position) mouse.pointer_moved(staged_.position->first, staged_.position->second);
    if (staged_.buttons) mouse.buttons_changed(*staged_.buttons);
    if (recording && (mouse.x() != x || mouse.y() != y || mouse.buttons() != buttons))
        problem = recording->mouse(script_clock_, mouse.x(), mouse.y(), mouse.buttons());
    for (const KeyEvent& key : staged_.keys) {
        keyboard.press(key);
        if (recording && !problem) problem = recording->key(script_clock_, key);
    }
    if (staged_.start_over) {
        start_over_asked_ = true;
        if (recording && !problem) problem = recording->key(script_clock_, pressed(Key::f5));
    }
    if (staged_.closed) {
        keyboard.end();
        if (recording && !problem) problem = recording->end(script_clock_);
        input_ended_ = true;
    }
    staged_ = Staged{};
    if (problem) end_for("TRAMOL_RECORD_INPUT: cannot write '" + files_.input_recording()->path() + "': " + *problem);
    check_requests();
}

void Machine::mouse_moved(int x, int y)
{
    if (live())
        staged_.position = {x, y};
    else
        mouse.pointer_moved(x, y);
}

void Machine::buttons_changed(int mask)
{
    if (live())
        staged_.buttons = mask;
    else
        mouse.buttons_changed(mask);
}

void Machine::closed()
{
    if (live())
        staged_.closed = true;
    else
        keyboard.end();
}

void Machine::key_pressed(const KeyEvent& key)
{
    if (const auto action = host_action(key)) {
        if (!key.repeat) carry_out(*action);
        return;  // a host key never reaches the toy
    }
    if (live())
        staged_.keys.push_back(key);
    else
        keyboard.press(key);
}

void Machine::carry_out(HostAction action)
{
    auto tell = [this](const std::string& message) {
        if (display_) display_->notify(message);
    };
    switch (action) {
    case HostAction::fullscreen:
        if (display_) display_->toggle_fullscreen();
        break;
    case HostAction::screenshot:
        if (screen_open_) tell(files_.save_screenshot(on_screen()));
        break;
    case HostAction::record:
        if (screen_open_) tell(files_.toggle_recording(on_screen(), clock_.now()));
        break;
    case HostAction::pause:
        if (!live()) break;  // a headless run has nothing to wait for but its script
        paused_ = !paused_;
        tell(paused_ ? "paused (Pause or F8 goes on)" : "going on");
        break;
    case HostAction::start_over:
        if (live())
            staged_.start_over = true;
        else
            start_over_asked_ = true;
        break;
    }
}

void Machine::present_if_changed()
{
    if (!display_ || !screen_open_ || !visual_changed_) return;
    visual_changed_ = false;
    display_->present(on_screen());
}

void Machine::mouse_interrupt(REGS& regs)
{
    poll_input();
    const PointerRequest request = mouse.interrupt(regs);
    if (!display_) return;
    switch (request.kind) {
    case PointerRequest::Kind::none: break;
    case PointerRequest::Kind::show: display_->show_pointer(true); break;
    case PointerRequest::Kind::hide: display_->show_pointer(false); break;
    case PointerRequest::Kind::warp: display_->warp_pointer(request.x, request.y); break;
    }
}

void Machine::bios_interrupt(REGS& regs)
{
    const int page = visual_;
    bios.interrupt(regs, visual_);
    if (visual_ != page) visual_changed_ = true;
}

void Machine::finish_files()
{
    Picture picture = on_screen();
    if (auto problems = files_.finish(screen_open_ ? &picture : nullptr, clock_.now())) say(*problems);
}

void Machine::end_by_signal(int signal_number)
{
    finish_files();
    display_.reset();
    end_as_signal(signal_number);
}

void Machine::end_for(const std::string& message)
{
    finish_files();
    display_.reset();  // give the screen back first, so the message stays readable
    say(message);
    std::exit(1);
}

// The display went away under the toy (the X server died): nothing can be shown or given
// back any more, so the files are finished and the process ends at once.
void Machine::lost_display(const char* why)
{
    Machine& m = instance();
    m.finish_files();
    say(std::string("the display was lost: ") + why);
    std::_Exit(1);
}

}  // namespace pc
