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

constexpr int kVgaDriver = 9;
constexpr int kVgaTwoPageMode = 1;

OpenResult open_chosen_display(const Settings& settings)
{
    const DisplayOptions options{program_invocation_short_name, settings.integer_scaling};
    switch (settings.video) {
    case VideoChoice::headless: return open_headless_display();
    case VideoChoice::window: return open_window_display(options);
    case VideoChoice::terminal: return open_terminal_display(options);
    case VideoChoice::automatic: break;
    }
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

Machine::Machine()
    : settings_(read_settings()), mouse(settings_.mouse_installed), clock_(settings_.video == VideoChoice::headless)
{
    refuse_missing_display(settings_.video);
    if (settings_.video == VideoChoice::headless)
        script_ = settings_.input_path.empty() ? InputScript::empty() : InputScript::load(settings_.input_path);
    if (!settings_.frames_dir.empty()) frames_.emplace(settings_.frames_dir);
    poll_input();  // events at time 0 have taken effect before the program's first call
}

void Machine::open_graphics(int driver, int mode)
{
    graphics_open_ = false;
    if (driver != kVgaDriver || mode != kVgaTwoPageMode) {
        no_display_reason_ = "only the VGA driver (9) in mode 1 (640 x 350, 16 colours, two pages) is emulated, not driver " +
                             std::to_string(driver) + " mode " + std::to_string(mode);
        return;
    }
    if (!display_) {
        auto opened = open_chosen_display(settings_);
        if (auto* reason = std::get_if<std::string>(&opened)) {
            no_display_reason_ = *reason;
            return;
        }
        display_ = std::move(std::get<std::unique_ptr<Display>>(opened));
    }
    graphics_open_ = true;
    for (int n = 0; n < Pages::kCount; ++n) pages.clear(n);
    state_ = GraphicsState{};
    palette.reset();
    bios.set_mode(kGraphicsMode);
    visual_changed_ = true;
    present_if_changed();
}

void Machine::close_graphics()
{
    if (!graphics_open_) return;
    graphics_open_ = false;
    display_.reset();  // gives the screen back: the window closes, the terminal is restored
    bios.set_mode(kTextMode);
    state_.visual = 0;
}

void Machine::fail_not_initialized() const
{
    if (!no_display_reason_.empty()) std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, no_display_reason_.c_str());
    std::fputs("BGI Error: Graphics not initialized (use 'initgraph')\n", stderr);
    std::exit(255);
}

void Machine::show_page(int page)
{
    state_.visual = page;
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
        if (clock_.is_virtual()) {
            const auto next = script_->next_time();  // a script always finishes with its end
            assert(next);
            clock_.sleep_until(*next);
        } else {
            present_if_changed();
            clock_.sleep_until(clock_.now() + kPollInterval);
        }
        poll_input();
    }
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
    if (!display_ || !graphics_open_ || !visual_changed_) return;
    visual_changed_ = false;
    const auto colours = palette.shown_colours();
    display_->present(Picture{pages.page(state_.visual), colours.data()});
}

void Machine::mouse_interrupt(REGS& regs)
{
    poll_input();
    mouse.interrupt(regs, display_.get());
}

void Machine::bios_interrupt(REGS& regs)
{
    const int page = state_.visual;
    bios.interrupt(regs, state_.visual);
    if (state_.visual != page) visual_changed_ = true;
}

}  // namespace pc
