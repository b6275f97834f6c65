#include "machine.h"

#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "backend/backends.h"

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

OpenResult open_chosen_display(const Settings& settings)
{
    const DisplayOptions options{program_invocation_short_name, settings.integer_scaling};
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

}  // namespace

Machine& Machine::instance()
{
    static Machine machine;
    return machine;
}

Machine::Machine()
    : settings_(read_settings()), mouse(settings_.mouse_installed), clock_(clock_mode(settings_))
{
    refuse_missing_display(settings_.video);
    if (settings_.video == VideoChoice::headless || (on_web_page(settings_) && !settings_.input_path.empty()))
        script_ = settings_.input_path.empty() ? InputScript::empty() : InputScript::load(settings_.input_path);
    if (!settings_.frames_dir.empty()) frames_.emplace(settings_.frames_dir);
    poll_input();  // events at time 0 have taken effect before the program's first call
}

std::optional<std::string> Machine::open_screen()
{
    screen_open_ = false;
    if (!display_) {
        auto opened = open_chosen_display(settings_);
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
    screen_open_ = false;
    display_.reset();  // gives the screen back: the window closes, the terminal is restored
    bios.set_mode(kTextMode);
    visual_ = 0;
}

void Machine::show_page(int page)
{
    visual_ = page;
    ++pages_shown_;
    if (display_) display_->page_shown(pages_shown_);
    if (frames_) {
        const auto colours = palette.shown_colours();
        if (auto problem = frames_->write(Picture{pages.page(page), colours.data()})) {
            display_.reset();  // give the screen back first, so the message stays readable
            refuse(*problem);
        }
    }
    wait_until(next_refresh_after(clock_.now()));
    visual_changed_ = true;
    present_if_changed();
}

void Machine::wait_for(Micros duration) { wait_until(clock_.now() + duration); }

void Machine::wait_until(Micros t)
{
    if (clock_.is_virtual()) {
        clock_.sleep_until(t);
        poll_input();
        if (clock_.is_paced()) keep_pace();
        return;
    }
    for (;;) {
        poll_input();
        present_if_changed();
        const Micros now = clock_.now();
        if (now >= t) return;
        clock_.sleep_until(std::min(t, now + kPollInterval));
    }
}

void Machine::wait_for_key()
{
    poll_input();
    while (!keyboard.waiting()) {
        if (clock_.is_paced() && !script_) {
            give_host_frame();
            clock_.follow_wall();
        } else if (clock_.is_virtual()) {
            const auto next = script_->next_time();  // a script always finishes with its end
            assert(next);
            clock_.sleep_until(*next);
            if (clock_.is_paced()) keep_pace();
        } else {
            present_if_changed();
            clock_.sleep_until(clock_.now() + kPollInterval);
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
    if (script_)
        script_->deliver_until(clock_.now(), *this);
    else if (display_)
        display_->poll(*this);
}

void Machine::present_if_changed()
{
    if (!display_ || !screen_open_ || !visual_changed_) return;
    visual_changed_ = false;
    const auto colours = palette.shown_colours();
    display_->present(Picture{pages.page(visual_), colours.data()});
}

void Machine::key_pressed(const KeyEvent& key)
{
    if (const auto action = host_action(key)) {
        if (!key.repeat) carry_out(*action);
        return;  // a host key never reaches the toy
    }
    keyboard.press(key);
}

void Machine::carry_out(HostAction action)
{
    switch (action) {
    case HostAction::fullscreen:
        if (display_) display_->toggle_fullscreen();
        break;
    }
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

}  // namespace pc
