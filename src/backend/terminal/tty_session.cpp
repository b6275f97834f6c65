// The terminal display's session with the tty: raw mode, the alternate screen, mouse
// reporting, the signals, and giving all of it back as it was found on every way out. It
// asks the terminal at start-up what it can show, reads the terminal's bytes into the input
// decoder and writes the picture encoder's frames (cells, or pixels where the terminal draws
// them), holding a frame back while the terminal has not taken the last one.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ending_signals.h"
#include "guardian.h"
#include "input_decoder.h"
#include "kitty_encoder.h"
#include "picture_encoder.h"
#include "sixel_encoder.h"
#include "terminal_display.h"
#include "terminal_replies.h"

namespace pc {

namespace {

using terminal::Steady;

constexpr int kPixels = kScreenWidth * kScreenHeight;

// A new frame waits while the terminal has not taken the last one: bytes still in the tty
// queue, or status queries (one a frame) it has not answered yet.
constexpr int kMaxQueuedBytes = 4096;
constexpr int kMaxUnansweredFrames = 2;
constexpr auto kReplyGiveUp = std::chrono::milliseconds(2000);
constexpr auto kFirstReplyGiveUp = std::chrono::milliseconds(250);

// ---------------------------------------------------------------------------------------
// The terminal as found, and the strings that take and give back the screen. Signal
// handlers use only these, write() and tcsetattr().

constexpr char kEnterScreen[] = "\x1b[?1049h"  // alternate screen (saves the cursor)
                                "\x1b[?25l"  // hide the cursor
                                "\x1b[?7l"  // no auto-wrap at the right edge
                                "\x1b[?1000h\x1b[?1002h\x1b[?1003h"  // mouse buttons, drags and all motion
                                "\x1b[?1006h";  // in SGR form
constexpr char kLeaveScreen[] = "\x1b[?2026l\x1b[0m"
                                "\x1b[?1006l\x1b[?1003l\x1b[?1002l\x1b[?1000l"
                                "\x1b[?7h\x1b[?25h"
                                "\x1b[?1049l";

// Pictures in pixels add to these: mouse reports in pixels, and taking the image away.
constexpr char kPixelMouseOn[] = "\x1b[?1016h";
constexpr char kPixelMouseOff[] = "\x1b[?1016l";

struct TerminalState {
    int in_fd = -1, out_fd = -1;
    termios original{}, raw{};
    std::string enter = kEnterScreen, leave = kLeaveScreen;  // set before any handler can use them
    volatile sig_atomic_t on_screen = 0;
    // Continued in the background (`bg`, or `kill %N` ending a stopped job): the terminal is
    // the shell's until the toy is in the foreground again, so neither read nor drawn on.
    volatile sig_atomic_t in_background = 0;
    volatile sig_atomic_t resized = 0, must_redraw = 0;
    // Ctrl+Z while the toy is on screen: the display stops the toy at its next poll, once the
    // terminal has taken the frame and answered the queries on their way; `stops` counts the
    // stops made, so that one made meanwhile (a second Ctrl+Z) is not made again.
    volatile sig_atomic_t stop_asked = 0, stops = 0;
};
TerminalState g_terminal;

using terminal::write_bounded;

void take_screen()
{
    terminal::tell_guardian(true);
    tcsetattr(g_terminal.in_fd, TCSANOW, &g_terminal.raw);
    write_bounded(g_terminal.out_fd, g_terminal.enter.data(), g_terminal.enter.size());
    g_terminal.on_screen = 1;
    g_terminal.must_redraw = 1;
    g_terminal.resized = 1;
}

void give_back_screen()
{
    if (!g_terminal.on_screen) return;
    g_terminal.on_screen = 0;
    write_bounded(g_terminal.out_fd, g_terminal.leave.data(), g_terminal.leave.size());
    tcsetattr(g_terminal.in_fd, TCSANOW, &g_terminal.original);
    terminal::tell_guardian(false);
}

void set_handler(int signal_number, void (*handler)(int))
{
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(signal_number, &action, nullptr);
}

// Crashes and SIGQUIT cannot wait for the machine to end the run: the one crash registry
// gives the terminal back before the signal's own action. SIGINT, SIGTERM and SIGHUP are the
// machine's: it ends the run and closes this display.
struct SavedHandlers {
    struct sigaction stop {
    }, cont{}, winch{};
};
SavedHandlers g_saved;

void on_stop_signal(int);

void stop_now()
{
    g_terminal.stop_asked = 0;
    g_terminal.stops = g_terminal.stops + 1;
    give_back_screen();
    set_handler(SIGTSTP, SIG_DFL);
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &stop, nullptr);
    raise(SIGTSTP);  // stops here until continued
    set_handler(SIGTSTP, on_stop_signal);
}

// An answer still on its way when the screen is given back would reach the shell as typed
// text, so a stop on screen waits for the display's next poll. Off screen, or asked for
// twice (a toy that does not poll), it is made at once.
void on_stop_signal(int)
{
    const int saved_errno = errno;
    if (g_terminal.on_screen && !g_terminal.stop_asked)
        g_terminal.stop_asked = 1;
    else
        stop_now();
    errno = saved_errno;
}

bool in_foreground() { return tcgetpgrp(g_terminal.in_fd) == getpgrp(); }

// Taking the terminal from the background would stop the toy again (SIGTTOU) before it
// could see a signal that ends it: it waits for the foreground instead. A continue that
// finds the screen still taken (SIGSTOP, or a stray SIGCONT) only puts raw mode back, which
// a shell may have changed, and asks for a redraw: taking the whole screen again for each
// of a burst of signals would keep the toy in this handler.
void on_continue_signal(int)
{
    const int saved_errno = errno;
    if (in_foreground() && g_terminal.on_screen) {
        g_terminal.in_background = 0;
        tcsetattr(g_terminal.in_fd, TCSANOW, &g_terminal.raw);
        g_terminal.must_redraw = 1;
    } else if (in_foreground()) {
        g_terminal.in_background = 0;
        take_screen();
    } else {
        g_terminal.in_background = 1;
    }
    errno = saved_errno;
}

void on_resize_signal(int) { g_terminal.resized = 1; }

void install_handlers(SavedHandlers& saved)
{
    on_crash(give_back_screen);
    sigaction(SIGTSTP, nullptr, &saved.stop);
    if (saved.stop.sa_handler != SIG_IGN) set_handler(SIGTSTP, on_stop_signal);
    sigaction(SIGCONT, nullptr, &saved.cont);
    set_handler(SIGCONT, on_continue_signal);
    sigaction(SIGWINCH, nullptr, &saved.winch);
    set_handler(SIGWINCH, on_resize_signal);
}

void restore_handlers(const SavedHandlers& saved)
{
    forget_crash_cleanup(give_back_screen);
    sigaction(SIGTSTP, &saved.stop, nullptr);
    sigaction(SIGCONT, &saved.cont, nullptr);
    sigaction(SIGWINCH, &saved.winch, nullptr);
}

// Raw input, no echo, no line editing. Signals stay on for Ctrl+Z and Ctrl+\, but Ctrl+C
// arrives as a byte: it ends the run as closing a window does.
termios raw_mode(const termios& original)
{
    termios raw = original;
    raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | IEXTEN);
    raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
    raw.c_cflag |= CS8;
    raw.c_cc[VINTR] = _POSIX_VDISABLE;
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    return raw;
}

class TerminalDisplay final : public Display, private terminal::InputEvents {
public:
    TerminalDisplay(int out_fd, const termios& original, const terminal::PictureChoice& choice, const std::string& typed);
    ~TerminalDisplay() override;

    void present(const Picture& picture) override;
    void poll(InputSink& sink) override;
    void notify(const std::string& message) override;
    void show_state(const std::string& state) override;

private:
    void key(const KeyEvent& key) override { sink_->key_pressed(key); }
    void interrupt() override { sink_->closed(); }
    void mouse(int button_code, int column, int row, bool released) override;
    void status_reply() override
    {
        unanswered_ = std::max(0, unanswered_ - 1);
        answered_ = queries_on_ = true;
    }

    void follow_terminal_changes();
    bool in_pixels() const { return pixel_encoder_ && !pixel_encoder_->layout().empty(); }
    std::string for_terminal(const std::string& bytes) const
    {
        return choice_.through_tmux ? terminal::through_tmux(bytes) : bytes;
    }
    std::pair<int, int> page_pixel(int column, int row) const;
    void read_input();
    void finish_with_terminal();
    void collect_answers();
    void stop_in_order();
    bool flush_pending();
    bool terminal_behind();
    void draw();
    void draw_status();

    std::vector<std::uint8_t> pixels_;  // the latest picture, drawn or not yet
    terminal::PageRows rows_changed_;  // the rows of pixels_ that changed since it was last drawn
    std::array<Rgb6, kColours> colours_{};
    bool picture_drawn_ = true;
    bool have_picture_ = false;

    terminal::PictureChoice choice_;
    terminal::PictureEncoder encoder_;  // what the terminal shows, or will once `pending_` is out
    // Pixels, where the terminal draws them and the picture fits; else the cells above.
    std::unique_ptr<terminal::PixelEncoder> pixel_encoder_;
    std::string frame_;
    std::string pending_;  // bytes written to no terminal yet
    size_t pending_at_ = 0;

    int unanswered_ = 0;
    Steady::time_point last_query_{};
    bool queries_on_ = true, answered_ = false;

    terminal::InputDecoder decoder_;
    InputSink* sink_ = nullptr;
    int buttons_ = 0;

    // A word for the person on the terminal's last line, for a moment (status_), and what
    // lasts there when there is none (state_).
    std::string status_, state_;
    bool status_shown_ = false;  // the line shows what it should
    bool line_taken_ = false;  // the line holds text, not the picture
    Steady::time_point status_until_{};
};

constexpr auto kStatusShown = std::chrono::seconds(3);

bool announces_true_colour()
{
    const char* colorterm = std::getenv("COLORTERM");
    const std::string_view announced = colorterm ? colorterm : "";
    return announced == "truecolor" || announced == "24bit";
}

std::unique_ptr<terminal::PixelEncoder> pixel_encoder_for(terminal::PictureKind kind)
{
    if (kind == terminal::PictureKind::sixel) return std::make_unique<terminal::SixelEncoder>();
    if (kind == terminal::PictureKind::kitty) return std::make_unique<terminal::KittyEncoder>();
    return nullptr;
}

TerminalDisplay::TerminalDisplay(int out_fd, const termios& original, const terminal::PictureChoice& choice,
                                 const std::string& typed)
    : pixels_(kPixels, 0), choice_(choice), encoder_(announces_true_colour()), pixel_encoder_(pixel_encoder_for(choice.kind))
{
    g_terminal.in_fd = STDIN_FILENO;
    g_terminal.out_fd = out_fd;
    g_terminal.original = original;
    g_terminal.raw = raw_mode(original);
    g_terminal.enter = kEnterScreen;
    g_terminal.leave = kLeaveScreen;
    if (choice_.pixel_mouse) {
        g_terminal.enter += kPixelMouseOn;
        g_terminal.leave.insert(0, kPixelMouseOff);
    }
    if (pixel_encoder_) g_terminal.leave.insert(0, for_terminal(pixel_encoder_->leave()));
    decoder_.feed(typed);
    // Should the toy vanish without giving the terminal back, the guardian does.
    terminal::start_guardian(g_terminal.in_fd, out_fd, original, g_terminal.leave.data(), g_terminal.leave.size());
    install_handlers(g_saved);
    take_screen();
    frame_.reserve(64 * 1024);
}

TerminalDisplay::~TerminalDisplay()
{
    // A continue signal now would take the screen again after it is given back: stop and
    // continue wait until the shell's handlers are back.
    sigset_t stop_and_continue, before;
    sigemptyset(&stop_and_continue);
    for (int s : {SIGCONT, SIGTSTP, SIGWINCH}) sigaddset(&stop_and_continue, s);
    sigprocmask(SIG_BLOCK, &stop_and_continue, &before);
    if (!g_terminal.in_background) finish_with_terminal();
    give_back_screen();
    terminal::stop_guardian();
    restore_handlers(g_saved);
    close(g_terminal.out_fd);
    g_terminal = TerminalState{};
    sigprocmask(SIG_SETMASK, &before, nullptr);
}

void TerminalDisplay::present(const Picture& picture)
{
    bool changed = !have_picture_ || !std::equal(colours_.begin(), colours_.end(), picture.colours);
    // Row by row, so that only the rows that changed are copied, and looked at again when drawn.
    for (int y = 0; y < kScreenHeight; ++y) {
        const std::size_t at = static_cast<std::size_t>(y) * kScreenWidth;
        if (std::memcmp(picture.pixels + at, &pixels_[at], kScreenWidth) == 0) continue;
        std::memcpy(&pixels_[at], picture.pixels + at, kScreenWidth);
        rows_changed_.set(static_cast<std::size_t>(y));
        changed = true;
    }
    if (changed) {
        std::copy_n(picture.colours, kColours, colours_.begin());
        picture_drawn_ = false;
        have_picture_ = true;
    }
    follow_terminal_changes();
    draw();
}

void TerminalDisplay::poll(InputSink& sink)
{
    if (g_terminal.stop_asked) stop_in_order();
    if (g_terminal.in_background) {
        if (!in_foreground()) return;
        g_terminal.in_background = 0;
        take_screen();
    }
    sink_ = &sink;
    read_input();
    sink_ = nullptr;
    follow_terminal_changes();
    draw();  // a frame held back while the terminal was behind goes out now
}

// Before the screen goes back to the shell: the frame cut short is finished, so that the
// terminal reads the restore as it should, and the answers on their way are taken.
void TerminalDisplay::finish_with_terminal()
{
    if (pending_at_ < pending_.size())
        write_bounded(g_terminal.out_fd, pending_.data() + pending_at_, pending_.size() - pending_at_);
    pending_.clear();
    pending_at_ = 0;
    collect_answers();
}

void TerminalDisplay::stop_in_order()
{
    const sig_atomic_t stops = g_terminal.stops;
    if (g_terminal.on_screen) finish_with_terminal();
    if (g_terminal.stops == stops) stop_now();  // unless a second Ctrl+Z made the stop meanwhile
}

// Waits briefly for the answers to the status queries still on their way, so that none
// arrives after the terminal is given back, where the shell would read it as typed. Keys
// typed meanwhile are kept for the input.
void TerminalDisplay::collect_answers()
{
    if (!answered_) return;  // a terminal that never answered has nothing on its way
    static constexpr char kQuery[] = "\x1b[5n";  // one more, answered after all the others
    write_bounded(g_terminal.out_fd, kQuery, sizeof kQuery - 1);
    int expected = unanswered_ + 1;
    const auto deadline = Steady::now() + std::chrono::milliseconds(300);
    std::string seen;
    while (expected > 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Steady::now()).count();
        pollfd in{g_terminal.in_fd, POLLIN, 0};
        const int ready = left > 0 ? ::poll(&in, 1, static_cast<int>(left)) : 0;
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) break;
        char bytes[512];
        const ssize_t n = read(g_terminal.in_fd, bytes, sizeof bytes);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        seen.append(bytes, static_cast<size_t>(n));
        for (size_t at = seen.find("\x1b["); at != std::string::npos && at + 3 < seen.size(); at = seen.find("\x1b[")) {
            const bool answer = (seen[at + 2] == '0' || seen[at + 2] == '3') && seen[at + 3] == 'n';
            decoder_.feed(std::string_view(seen).substr(0, answer ? at : at + 2));
            if (answer) --expected;
            seen.erase(0, answer ? at + 4 : at + 2);
        }
    }
    decoder_.feed(seen);
}

void TerminalDisplay::read_input()
{
    char bytes[4096];
    for (;;) {
        const ssize_t n = read(g_terminal.in_fd, bytes, sizeof bytes);
        if (n > 0) {
            decoder_.feed(std::string_view(bytes, static_cast<size_t>(n)));
            if (static_cast<size_t>(n) == sizeof bytes) continue;
        }
        if (n < 0 && errno == EINTR) continue;
        break;
    }
    decoder_.decode(Steady::now(), *this);
}

// The page pixel a mouse report points at: in pixel reports the pixel itself (counted from 1,
// or from 0 in kitty), in cell reports the centre of the cell.
std::pair<int, int> TerminalDisplay::page_pixel(int column, int row) const
{
    if (in_pixels()) {
        const auto& layout = pixel_encoder_->layout();
        if (choice_.pixel_mouse) return terminal::page_pixel_at(layout, column - choice_.first_pixel, row - choice_.first_pixel);
        return terminal::page_pixel_at_cell(layout, column, row);
    }
    if (choice_.pixel_mouse && choice_.cell_width > 0 && choice_.cell_height > 0) {
        column = (column - choice_.first_pixel) / choice_.cell_width + 1;
        row = (row - choice_.first_pixel) / choice_.cell_height + 1;
    }
    return terminal::pixel_at(encoder_.layout(), column, row);
}

void TerminalDisplay::mouse(int button_code, int column, int row, bool released)
{
    if (encoder_.layout().empty() && !in_pixels()) return;
    const auto [x, y] = page_pixel(column, row);
    sink_->mouse_moved(x, y);
    if (button_code & (64 | 128)) return;  // the wheel and extra buttons
    static constexpr int kDriverBit[4] = {1, 4, 2, 0};  // SGR left, middle, right, none
    const int bit = kDriverBit[button_code & 3];
    int buttons = buttons_;
    if (button_code & 32)
        buttons = bit ? buttons | bit : 0;  // motion tells which button is down, or that none is
    else if (released)
        buttons &= ~bit;
    else
        buttons |= bit;
    if (buttons != buttons_) sink_->buttons_changed(buttons);
    buttons_ = buttons;
}

void TerminalDisplay::follow_terminal_changes()
{
    if (!g_terminal.resized && !g_terminal.must_redraw) return;
    g_terminal.must_redraw = 0;
    if (g_terminal.resized) {
        g_terminal.resized = 0;
        winsize size{};
        if (ioctl(g_terminal.out_fd, TIOCGWINSZ, &size) != 0) size = winsize{};
        encoder_.resize(terminal::lay_out(size.ws_col, size.ws_row, size.ws_xpixel, size.ws_ypixel));
        if (pixel_encoder_)
            pixel_encoder_->resize(terminal::lay_out_pixels(size.ws_col, size.ws_row, choice_.cell_width, choice_.cell_height,
                                                            choice_.max_width, choice_.max_height));
    } else {
        encoder_.forget();
        if (pixel_encoder_) pixel_encoder_->forget();
    }
    pending_.clear();  // the screen is cleared; what did not go out need not
    pending_at_ = 0;
    pending_ = "\x1b[0m\x1b[2J";
    if (pixel_encoder_) pending_.insert(0, for_terminal(pixel_encoder_->leave()));  // a picture the new size may not show again
    unanswered_ = 0;
    picture_drawn_ = false;
    line_taken_ = false;
    status_shown_ = false;  // the last line is written again on the cleared screen
}

bool TerminalDisplay::flush_pending()
{
    while (pending_at_ < pending_.size()) {
        const ssize_t n = write(g_terminal.out_fd, pending_.data() + pending_at_, pending_.size() - pending_at_);
        if (n > 0) {
            pending_at_ += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN) pending_at_ = pending_.size();  // the terminal is gone
        break;
    }
    if (pending_at_ < pending_.size()) return false;
    pending_.clear();
    pending_at_ = 0;
    return true;
}

bool TerminalDisplay::terminal_behind()
{
    int queued = 0;
    if (ioctl(g_terminal.out_fd, TIOCOUTQ, &queued) == 0 && queued > kMaxQueuedBytes) return true;
    if (queries_on_ && unanswered_ >= kMaxUnansweredFrames) {
        if (Steady::now() - last_query_ < (answered_ ? kReplyGiveUp : kFirstReplyGiveUp)) return true;
        unanswered_ = 0;
        queries_on_ = answered_;  // a terminal that does not answer status queries is not asked again
    }
    return false;
}

void TerminalDisplay::notify(const std::string& message)
{
    status_ = message;
    status_shown_ = false;
    status_until_ = Steady::now() + kStatusShown;
    draw();
}

void TerminalDisplay::show_state(const std::string& state)
{
    state_ = state;
    status_shown_ = false;
    draw();
}

// The last line: a notice while its time lasts, else what lasts, written over whatever is
// there; when neither is left the line is cleared and the picture drawn whole again.
void TerminalDisplay::draw_status()
{
    if (!pending_.empty()) return;
    const auto& layout = encoder_.layout();  // the terminal's size, whichever picture is shown
    if (layout.rows <= 0 || layout.columns <= 0) return;
    if (!status_.empty() && status_shown_ && Steady::now() >= status_until_) {
        status_.clear();
        status_shown_ = false;
    }
    if (status_shown_) return;
    status_shown_ = true;
    const std::string go_there = "\x1b[" + std::to_string(layout.rows) + ";1H\x1b[0m\x1b[2K";
    std::string text = status_.empty() ? state_ : status_;
    if (text.empty()) {
        if (!line_taken_) return;
        line_taken_ = false;
        pending_ = go_there;
        if (!in_pixels()) {  // a pixel picture never covers the last line
            encoder_.forget();
            picture_drawn_ = false;
        }
    } else {
        std::size_t fits = static_cast<std::size_t>(std::max(0, layout.columns - 1));
        if (text.size() > fits) {
            while (fits > 0 && (static_cast<unsigned char>(text[fits]) & 0xc0) == 0x80) --fits;  // a whole character
            text.resize(fits);
        }
        pending_ = go_there + text;
        encoder_.lose_cursor();
        line_taken_ = true;
    }
    flush_pending();
}

void TerminalDisplay::draw()
{
    if (!g_terminal.on_screen || !flush_pending()) return;
    draw_status();
    if (!pending_.empty()) return;
    if (picture_drawn_ || !have_picture_ || (encoder_.layout().empty() && !in_pixels()) || terminal_behind()) return;
    picture_drawn_ = true;
    frame_.clear();
    const Picture picture{pixels_.data(), colours_.data()};
    const bool changed = in_pixels() ? pixel_encoder_->encode(picture, frame_, rows_changed_) : encoder_.encode(picture, frame_);
    rows_changed_.reset();
    if (!changed) return;  // nothing changed on screen
    if (in_pixels() && choice_.through_tmux) frame_ = terminal::through_tmux(frame_);
    if (queries_on_) {
        frame_ += "\x1b[5n";  // its answer tells that the terminal has read the frame
        ++unanswered_;
        last_query_ = Steady::now();
    }
    pending_ = frame_;
    flush_pending();
    // A picture that reaches the last line may have drawn over it.
    const auto& layout = encoder_.layout();
    if (line_taken_ && layout.top + layout.height >= layout.rows) status_shown_ = false;
}

std::optional<terminal::PictureKind> forced_picture(const std::string& name)
{
    if (name == "cells") return terminal::PictureKind::cells;
    if (name == "sixel") return terminal::PictureKind::sixel;
    if (name == "kitty") return terminal::PictureKind::kitty;
    return std::nullopt;
}

// Asks the terminal once what it can show, in raw mode so that nothing is echoed. Every
// terminal answers the batch's last query, so this waits only for the terminal's answer, or
// for kReplyWait should nothing answer at all. Keys typed meanwhile go to `typed`.
terminal::PictureChoice detect_picture(const std::string& forced_name, const termios& original, int out_fd, std::string& typed)
{
    const auto forced = forced_picture(forced_name);
    winsize size{};
    if (ioctl(out_fd, TIOCGWINSZ, &size) != 0) size = winsize{};
    const terminal::TerminalSize kernel_size{size.ws_col, size.ws_row, size.ws_xpixel, size.ws_ypixel};
    const bool in_tmux = std::getenv("TMUX") != nullptr;
    terminal::TerminalReplies replies;
    if (forced == terminal::PictureKind::cells || (!forced && in_tmux))
        return terminal::choose_picture(forced, in_tmux, replies, kernel_size);

    static constexpr auto kReplyWait = std::chrono::milliseconds(1000);
    const termios raw = raw_mode(original);
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    // A forced picture needs only the sizes: no kitty query (which tmux would take for a title).
    const std::string queries = (forced ? "" : std::string(terminal::kKittyQuery)) + std::string(terminal::kSizeQueries);
    write_bounded(out_fd, queries.data(), queries.size());
    const auto deadline = Steady::now() + kReplyWait;
    std::string seen;
    while (!replies.complete) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Steady::now()).count();
        pollfd in{STDIN_FILENO, POLLIN, 0};
        if (left <= 0 || ::poll(&in, 1, static_cast<int>(left)) <= 0) break;
        char bytes[512];
        const ssize_t n = read(STDIN_FILENO, bytes, sizeof bytes);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        seen.append(bytes, static_cast<std::size_t>(n));
        seen.erase(0, terminal::read_replies(seen, replies));
    }
    tcsetattr(STDIN_FILENO, TCSANOW, &original);
    typed = replies.other + seen;
    return terminal::choose_picture(forced, in_tmux, replies, kernel_size);
}

}  // namespace

OpenResult open_terminal_display(const DisplayOptions& options)
{
    if (!isatty(STDIN_FILENO)) return Failure{std::string("standard input is not a terminal")};
    if (!isatty(STDOUT_FILENO)) return Failure{std::string("standard output is not a terminal")};
    if (g_terminal.out_fd >= 0) return Failure{std::string("the terminal display is already open")};
    termios original{};
    if (tcgetattr(STDIN_FILENO, &original) != 0)
        return Failure{std::string("cannot read the terminal's settings: ") + std::strerror(errno)};
    // An output of our own, so that not blocking on it leaves the shell's standard output as it is.
    int out_fd = open("/proc/self/fd/1", O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (out_fd < 0) {
        const char* name = ttyname(STDOUT_FILENO);
        if (name) out_fd = open(name, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    }
    if (out_fd < 0) return Failure{std::string("cannot open the terminal for writing: ") + std::strerror(errno)};
    std::string typed;
    const auto choice = detect_picture(options.terminal_picture, original, out_fd, typed);
    return std::unique_ptr<Display>(std::make_unique<TerminalDisplay>(out_fd, original, choice, typed));
}

}  // namespace pc
