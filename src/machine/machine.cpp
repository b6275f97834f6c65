#include "machine.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "ending_signals.h"
#include "formatting.h"

namespace pc {

namespace {

// A real-time wait looks at the display's input once a refresh, at the refresh itself:
// the program reads its input only between frames, and a wait for the next page then
// wakes the process once, not every few milliseconds.
constexpr Micros kPollInterval = kMicrosPerSecond / kRefreshesPerSecond;
Micros next_look(Micros now, Micros until) { return std::min(until, next_refresh_after(now)); }

// The machine whose display can be lost under it, for the window system's last call.
Machine* g_current = nullptr;

}  // namespace

Machine::Machine(Settings settings, DisplayOpener open_display, Clock clock, std::optional<InputScript> script,
                 std::unique_ptr<RunFiles> files, std::string hint)
    : settings_(std::move(settings)), mouse(settings_.mouse_installed), open_display_(std::move(open_display)), clock_(clock),
      script_(std::move(script)), files_(std::move(files)), hint_(std::move(hint))
{
    g_current = this;
    hands_over_ = script_ && clock_.is_paced();  // a shared run replayed in the web page
}

Machine::~Machine()
{
    finish_files();
    display_.reset();
    g_current = nullptr;
}

std::optional<std::string> Machine::open_screen()
{
    screen_open_ = false;
    if (!display_) {
        auto opened = open_display_();
        if (!opened) return opened.reason();
        display_ = opened.take();
        state_shown_.clear();
        show_state();
    }
    screen_open_ = true;
    for (int n = 0; n < Pages::kCount; ++n) pages.clear(n);
    palette.reset();
    bios.set_mode(kGraphicsMode);
    visual_ = 0;
    visual_changed_ = true;
    present_if_changed();
    const auto waiting = std::exchange(waiting_for_screen_, {});
    for (const HostAction action : waiting) carry_out(action);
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
    if (auto problem = files_->page_shown(on_screen(), refresh)) end_for(*problem);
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
        clock_.sleep_until(next_look(now, t));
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
            if (!next) {
                keyboard.end();  // never left waiting for a key that cannot come
                break;
            }
            clock_.sleep_until(*next);
            script_clock_ = clock_.now();
            if (clock_.is_paced()) keep_pace();
        } else {
            present_if_changed();
            clock_.sleep_until(next_refresh_after(clock_.now()));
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
    receive_input();
    check_requests();
}

void Machine::take_first_input()
{
    beginning_ = true;
    receive_input();
    beginning_ = false;
    start_over_asked_ = false;
}

bool Machine::finish_run()
{
    finish_files();
    display_.reset();
    return !files_failed_;
}

void Machine::receive_input()
{
    if (const int signal_number = pending_ending_signal()) end_by_signal(signal_number);
    if (script_) {
        if (auto problem = script_->deliver_until(clock_.now(), *this)) end_for(*problem);
        if (handing_over_) hand_over();
    } else if (display_)
        display_->poll(*this);
    stay_paused();
}

// The script ran out: the page's input goes on from here, and what the person did while it
// played is dropped. The recording goes on from the script's last event.
void Machine::hand_over()
{
    struct Dropped final : InputSink {
        void mouse_moved(int, int) override {}
        void buttons_changed(int) override {}
        void key_pressed(const KeyEvent&) override {}
        void closed() override {}
    } dropped;
    handing_over_ = false;
    script_.reset();
    if (!display_) return;
    display_->poll(dropped);
    display_->notify("the replay is over: the toy is yours");
}

// The closing line moves the mouse to where the driver has it, which changes nothing.
std::string Machine::input_so_far() const
{
    const InputRecording* recording = files_->input_recording();
    if (!recording) return {};
    std::string text = recording->so_far();
    text += script_time(std::max(script_clock_, clock_.now()));
    text += " mouse ";
    text += std::to_string(mouse.x());
    text += ' ';
    text += std::to_string(mouse.y());
    if (mouse.buttons()) {
        text += ' ';
        text += std::to_string(mouse.buttons());
    }
    text += '\n';
    return text;
}

// While paused the toy's time stands still: nothing returns to it until the person goes on.
void Machine::stay_paused()
{
    if (!paused_) return;
    clock_.pause();
    // The page the files already hold goes on screen now, though its refresh has not come.
    visual_changed_ = true;
    while (paused_ && display_ && !staged_.closed) {
        if (const int signal_number = pending_ending_signal()) end_by_signal(signal_number);
        if (clock_.is_paced())
            wait_for_host_frame();  // a page's only way to wait
        else
            display_->wait_for_host(kPollInterval);
        display_->poll(*this);
        present_if_changed();
    }
    paused_ = false;
    clock_.resume();
    show_state();
}

void Machine::check_requests()
{
    if (!start_over_asked_) return;
    start_over_asked_ = false;
    throw StartOver{};
}

// The keyboard and the mouse start afresh at the key itself, so that what came after it (keys,
// the input's end) reaches the program's new start.
void Machine::begin_start_over()
{
    keyboard.forget_keys();
    mouse = MouseDriver(settings_.mouse_installed);
    start_over_asked_ = true;
}

void Machine::start_over()
{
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
    InputRecording* recording = input_ended_ ? nullptr : files_->input_recording();
    std::optional<std::string> problem;
    const int x = mouse.x(), y = mouse.y(), buttons = mouse.buttons();
    if (staged_.position) mouse.pointer_moved(staged_.position->first, staged_.position->second);
    if (staged_.buttons) mouse.buttons_changed(*staged_.buttons);
    if (recording && (mouse.x() != x || mouse.y() != y || mouse.buttons() != buttons))
        problem = recording->mouse(script_clock_, mouse.x(), mouse.y(), mouse.buttons());
    for (std::size_t n = 0; n <= staged_.keys.size(); ++n) {
        if (staged_.start_over_at == n) {
            begin_start_over();
            if (recording && !problem) problem = recording->key(script_clock_, pressed(Key::f5));
        }
        if (n == staged_.keys.size()) break;
        keyboard.press(staged_.keys[n]);
        if (recording && !problem) problem = recording->key(script_clock_, staged_.keys[n]);
    }
    if (staged_.closed) {
        keyboard.end();
        if (recording && !problem) problem = recording->end(script_clock_);
        input_ended_ = true;
    }
    staged_ = Staged{};
    if (problem) end_for("TRAMOL_RECORD_INPUT: cannot write '" + files_->input_recording()->path() + "': " + *problem);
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
    else if (hands_over_ && script_->ran_out())
        handing_over_ = true;
    else
        keyboard.end();
}

void Machine::key_pressed(const KeyEvent& key)
{
    if (const auto action = host_action(key)) {
        if (!key.repeat) carry_out(*action);
        return;  // a host key never reaches the toy
    }
    if (live()) {
        if (!script_key_name(key)) return;  // what a recording of the input could not say, the toy does not get
        staged_.keys.push_back(key);
    } else {
        keyboard.press(key);
    }
    if (!hint_.empty()) {
        hint_.clear();  // the person has found the keys
        show_state();
    }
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
    case HostAction::record:
        if (!screen_open_) {
            waiting_for_screen_.push_back(action);  // carried out when the screen opens
            break;
        }
        tell(action == HostAction::screenshot ? files_->save_screenshot(on_screen())
                                              : files_->toggle_recording(on_screen(), clock_.now()));
        show_state();
        break;
    case HostAction::pause:
        if (!live()) break;  // a headless run has nothing to wait for but its script
        paused_ = !paused_;
        tell(paused_ ? "paused (Pause or F8 goes on)" : "going on");
        show_state();
        break;
    case HostAction::share:
        tell("a run is shared as a link from the web page; here TRAMOL_RECORD_INPUT keeps it as a script");
        break;
    case HostAction::start_over:
        if (!live() && !scripted_start_over_ && !beginning_)
            end_for("F5 in an input script cannot start the toy over here; the page's Restart starts it over");
        else if (!live())
            begin_start_over();
        else
            staged_.start_over_at = staged_.keys.size();  // the keys before the last F5 go
        break;
    }
}

// What lasts beside the picture, told to the display when it changes.
void Machine::show_state()
{
    if (!display_) return;
    std::string state;
    const auto add = [&state](const std::string& part) { state += (state.empty() ? "" : " | ") + part; };
    if (paused_) add("paused (Pause or F8 goes on)");
    if (const std::string* path = files_->key_recording_path()) add("recording to " + *path + " (F9 stops it)");
    if (!hint_.empty() && !paused_) add(hint_);
    if (state == state_shown_) return;
    state_shown_ = state;
    display_->show_state(state);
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
    if (!waiting_for_screen_.empty()) tell("F12 or F9 came when no page was on screen, and none came after it: nothing saved");
    waiting_for_screen_.clear();
    Picture picture = on_screen();
    if (auto problems = files_->finish(screen_open_ ? &picture : nullptr, clock_.now())) {
        tell(*problems);
        files_failed_ = true;
    }
}

void Machine::end_by_signal(int signal_number)
{
    finish_files();
    display_.reset();
    const RunEnds ending{signal_number, {}};
    if (ending_) ending_(ending);
    throw ending;
}

void Machine::end_for(const std::string& message)
{
    finish_files();
    display_.reset();  // the screen given back first, so that the message stays readable
    const RunEnds ending{0, message};
    if (ending_) ending_(ending);
    throw ending;
}

// The display went away under the toy (the X server died): nothing can be shown or given
// back any more, so the files are finished and the process ends at once.
void Machine::display_lost(const char* why)
{
    if (g_current) g_current->finish_files();
    tell(std::string("the display was lost: ") + why);
    std::_Exit(1);
}

}  // namespace pc
