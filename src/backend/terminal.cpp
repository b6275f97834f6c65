// The terminal display: the visual page drawn with Unicode half blocks (two pixels a cell)
// in 24-bit or 256 colours, the terminal's mouse reports and keys as input. Plain escape
// sequences and termios; the terminal is handed back as it was found on every way out,
// signals included.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "../frame_files.h"
#include "backends.h"

namespace pc {

namespace {

using Steady = std::chrono::steady_clock;

constexpr int kPixels = kScreenWidth * kScreenHeight;

// A lone Esc is a key once nothing has followed it for this long; an unfinished sequence
// from the terminal is dropped after the longer wait.
constexpr auto kLoneEscWait = std::chrono::milliseconds(40);
constexpr auto kBrokenSequenceWait = std::chrono::milliseconds(1000);

// A new frame waits while the terminal has not taken the last one: bytes still in the tty
// queue, or status queries (one a frame) it has not answered yet.
constexpr int kMaxQueuedBytes = 4096;
constexpr int kMaxUnansweredFrames = 2;
constexpr auto kReplyGiveUp = std::chrono::milliseconds(2000);
constexpr auto kFirstReplyGiveUp = std::chrono::milliseconds(250);

// ---------------------------------------------------------------------------------------
// The terminal as found, and the strings that take and give back the screen. Signal
// handlers use only these, write() and tcsetattr().

constexpr char kEnterScreen[] =
    "\x1b[?1049h"                          // alternate screen (saves the cursor)
    "\x1b[?25l"                            // hide the cursor
    "\x1b[?7l"                             // no auto-wrap at the right edge
    "\x1b[?1000h\x1b[?1002h\x1b[?1003h"    // mouse buttons, drags and all motion
    "\x1b[?1006h";                         // in SGR form
constexpr char kLeaveScreen[] =
    "\x1b[?2026l\x1b[0m"
    "\x1b[?1006l\x1b[?1003l\x1b[?1002l\x1b[?1000l"
    "\x1b[?7h\x1b[?25h"
    "\x1b[?1049l";

struct TerminalState {
    int in_fd = -1, out_fd = -1;
    termios original{}, raw{};
    volatile sig_atomic_t on_screen = 0;
    volatile sig_atomic_t resized = 0, must_redraw = 0;
};
TerminalState g_terminal;

// Writes all of `text`, waiting a little when the terminal is full but never for long:
// a stuck terminal must not keep a dying process alive.
void write_bounded(int fd, const char* text, size_t size)
{
    for (int tries = 0; size > 0 && tries < 20;) {
        const ssize_t n = write(fd, text, size);
        if (n > 0) {
            text += n;
            size -= static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN) return;
        pollfd out{fd, POLLOUT, 0};
        poll(&out, 1, 50);
        ++tries;
    }
}

void take_screen()
{
    tcsetattr(g_terminal.in_fd, TCSANOW, &g_terminal.raw);
    write_bounded(g_terminal.out_fd, kEnterScreen, sizeof kEnterScreen - 1);
    g_terminal.on_screen = 1;
    g_terminal.must_redraw = 1;
    g_terminal.resized = 1;
}

void give_back_screen()
{
    if (!g_terminal.on_screen) return;
    g_terminal.on_screen = 0;
    write_bounded(g_terminal.out_fd, kLeaveScreen, sizeof kLeaveScreen - 1);
    tcsetattr(g_terminal.in_fd, TCSANOW, &g_terminal.original);
}

void set_handler(int signal_number, void (*handler)(int))
{
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(signal_number, &action, nullptr);
}

// Ending signals and crashes: give the terminal back, then let the signal do what it
// would have done (it is blocked in here, so it lands as soon as the handler returns).
void on_ending_signal(int signal_number)
{
    give_back_screen();
    set_handler(signal_number, SIG_DFL);
    raise(signal_number);
}

void on_stop_signal(int)
{
    const int saved_errno = errno;
    give_back_screen();
    set_handler(SIGTSTP, SIG_DFL);
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &stop, nullptr);
    raise(SIGTSTP);  // stops here until continued
    set_handler(SIGTSTP, on_stop_signal);
    errno = saved_errno;
}

void on_continue_signal(int)
{
    const int saved_errno = errno;
    take_screen();
    errno = saved_errno;
}

void on_resize_signal(int) { g_terminal.resized = 1; }

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

struct SavedHandlers {
    std::array<struct sigaction, std::size(kEndingSignals)> ending{};
    struct sigaction stop {}, cont{}, winch{};
};

void install_handlers(SavedHandlers& saved)
{
    for (size_t n = 0; n < std::size(kEndingSignals); ++n) {
        sigaction(kEndingSignals[n], nullptr, &saved.ending[n]);
        if (saved.ending[n].sa_handler != SIG_IGN) set_handler(kEndingSignals[n], on_ending_signal);
    }
    sigaction(SIGTSTP, nullptr, &saved.stop);
    if (saved.stop.sa_handler != SIG_IGN) set_handler(SIGTSTP, on_stop_signal);
    sigaction(SIGCONT, nullptr, &saved.cont);
    set_handler(SIGCONT, on_continue_signal);
    sigaction(SIGWINCH, nullptr, &saved.winch);
    set_handler(SIGWINCH, on_resize_signal);
}

void restore_handlers(const SavedHandlers& saved)
{
    for (size_t n = 0; n < std::size(kEndingSignals); ++n) sigaction(kEndingSignals[n], &saved.ending[n], nullptr);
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

// ---------------------------------------------------------------------------------------
// Keys: the codes the DOS console gives, 0 then the PC scan code for keys without one.

constexpr std::uint8_t kScanF1 = 0x3B, kScanF11 = 0x85, kScanF12 = 0x86;
constexpr std::uint8_t kScanHome = 0x47, kScanUp = 0x48, kScanPageUp = 0x49, kScanLeft = 0x4B, kScanRight = 0x4D,
                       kScanEnd = 0x4F, kScanDown = 0x50, kScanPageDown = 0x51, kScanInsert = 0x52, kScanDelete = 0x53,
                       kScanShiftTab = 0x0F;

// Code page 437 for the characters a keyboard types above ASCII: 0x80..0xAF and 0xE0..0xFF.
constexpr char16_t kCp437High[] =
    u"ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒáíóúñÑªº¿⌐¬½¼¡«»"
    u"αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00a0";

static_assert(std::size(kCp437High) == 80 + 1);

int cp437_code(char32_t c)
{
    for (int n = 0; n < 48; ++n)
        if (kCp437High[n] == c) return 0x80 + n;
    for (int n = 0; n < 32; ++n)
        if (kCp437High[48 + n] == c) return 0xE0 + n;
    return -1;
}

// Scan code for the last parameter-free letter of a cursor or SS3 sequence.
int scan_for_letter(char final)
{
    switch (final) {
    case 'A': return kScanUp;
    case 'B': return kScanDown;
    case 'C': return kScanRight;
    case 'D': return kScanLeft;
    case 'H': return kScanHome;
    case 'F': return kScanEnd;
    case 'P': return kScanF1;
    case 'Q': return kScanF1 + 1;
    case 'S': return kScanF1 + 3;
    case 'Z': return kScanShiftTab;
    default: return -1;
    }
}

// Scan code for CSI <n> ~.
int scan_for_tilde(int n)
{
    switch (n) {
    case 1: case 7: return kScanHome;
    case 2: return kScanInsert;
    case 3: return kScanDelete;
    case 4: case 8: return kScanEnd;
    case 5: return kScanPageUp;
    case 6: return kScanPageDown;
    case 11: case 12: case 13: case 14: case 15: return kScanF1 + (n - 11);
    case 17: case 18: case 19: case 20: case 21: return kScanF1 + 5 + (n - 17);
    case 23: return kScanF11;
    case 24: return kScanF12;
    default: return -1;
    }
}

// ---------------------------------------------------------------------------------------
// One parser for everything the terminal sends: keys, mouse reports and its own replies.

class InputEvents {
public:
    virtual void key(std::uint8_t code) = 0;
    virtual void interrupt_key() = 0;  // Ctrl+C
    virtual void mouse(int button_code, int column, int row, bool released) = 0;
    virtual void status_reply() = 0;  // the answer to a status query

protected:
    ~InputEvents() = default;
};

class InputParser {
public:
    void feed(const char* bytes, size_t size) { buffer_.append(bytes, size); }
    void parse(Steady::time_point now, InputEvents& events);

private:
    enum class Step { done, incomplete };
    Step parse_one(InputEvents& events);
    Step parse_escape(InputEvents& events);
    Step parse_csi(InputEvents& events);
    Step parse_string_sequence();
    Step parse_utf8(InputEvents& events);
    void handle_csi(std::string_view params, char final, InputEvents& events);
    void consume(size_t n) { pos_ += n; }

    std::string buffer_;
    size_t pos_ = 0;
    bool waiting_ = false;
    Steady::time_point waiting_since_{};
};

void InputParser::parse(Steady::time_point now, InputEvents& events)
{
    while (pos_ < buffer_.size()) {
        const size_t before = pos_;
        if (parse_one(events) == Step::done) {
            waiting_ = false;
            continue;
        }
        pos_ = before;  // unfinished: wait for the rest, but not for ever
        if (!waiting_) {
            waiting_ = true;
            waiting_since_ = now;
        }
        const auto waited = now - waiting_since_;
        if (buffer_.size() - pos_ == 1 && buffer_[pos_] == '\x1b' && waited >= kLoneEscWait) {
            events.key(27);
            consume(1);
            waiting_ = false;
        } else if (waited >= kBrokenSequenceWait) {
            consume(1);  // drop the start that never finished; parse on from the next byte
            waiting_ = false;
        } else {
            break;
        }
    }
    buffer_.erase(0, pos_);
    pos_ = 0;
}

InputParser::Step InputParser::parse_one(InputEvents& events)
{
    const auto byte = static_cast<unsigned char>(buffer_[pos_]);
    if (byte == 0x1b) return parse_escape(events);
    if (byte >= 0x80) return parse_utf8(events);
    consume(1);
    if (byte == 3)
        events.interrupt_key();
    else if (byte == 0x7f)
        events.key(8);  // most terminals send DEL for Backspace
    else if (byte != 0)
        events.key(byte);
    return Step::done;
}

InputParser::Step InputParser::parse_escape(InputEvents& events)
{
    if (pos_ + 1 >= buffer_.size()) return Step::incomplete;
    const char next = buffer_[pos_ + 1];
    switch (next) {
    case '[': return parse_csi(events);
    case ']': case 'P': case '_': case '^': return parse_string_sequence();
    case 'O': {  // SS3: F1..F4 and cursor keys in application mode
        if (pos_ + 2 >= buffer_.size()) return Step::incomplete;
        const int scan = scan_for_letter(buffer_[pos_ + 2]);
        if (scan >= 0 && buffer_[pos_ + 2] != 'Z') {
            events.key(0);
            events.key(static_cast<std::uint8_t>(scan));
        } else if (buffer_[pos_ + 2] == 'R') {
            events.key(0);
            events.key(kScanF1 + 2);
        }
        consume(3);
        return Step::done;
    }
    case '\x1b':
        events.key(27);  // Esc pressed twice: the first one is a key by itself
        consume(1);
        return Step::done;
    default:
        consume(1);  // Alt with a key: the key
        return Step::done;
    }
}

InputParser::Step InputParser::parse_csi(InputEvents& events)
{
    size_t at = pos_ + 2;
    if (at < buffer_.size() && buffer_[at] == '[') {  // Linux console F1..F5: ESC [ [ A..E
        if (at + 1 >= buffer_.size()) return Step::incomplete;
        const char letter = buffer_[at + 1];
        if (letter >= 'A' && letter <= 'E') {
            events.key(0);
            events.key(static_cast<std::uint8_t>(kScanF1 + (letter - 'A')));
        }
        consume(at + 2 - pos_);
        return Step::done;
    }
    const size_t params_start = at;
    while (at < buffer_.size() && buffer_[at] >= 0x20 && buffer_[at] <= 0x3f) ++at;
    if (at >= buffer_.size()) return Step::incomplete;
    const char final = buffer_[at];
    if (final == 'M' && at == params_start) {  // a terminal without SGR reports: three bytes follow
        if (at + 3 >= buffer_.size()) return Step::incomplete;
        auto value = [&](size_t n) { return static_cast<unsigned char>(buffer_[at + n]) - 32; };
        const int code = value(1);
        const bool release = (code & 3) == 3 && !(code & 32);
        events.mouse(release ? code | 32 : code, value(2), value(3), false);  // a release names no button: none is down
        consume(at + 4 - pos_);
        return Step::done;
    }
    const std::string_view params(buffer_.data() + params_start, at - params_start);
    consume(at + 1 - pos_);
    if (final >= 0x40 && final <= 0x7e) handle_csi(params, final, events);
    return Step::done;  // a broken sequence is dropped, never taken for keys
}

// OSC, DCS, APC and PM: terminal replies ended by BEL or ESC \, never keys.
InputParser::Step InputParser::parse_string_sequence()
{
    for (size_t at = pos_ + 2; at < buffer_.size(); ++at) {
        if (buffer_[at] == '\x07') {
            consume(at + 1 - pos_);
            return Step::done;
        }
        if (buffer_[at] == '\x1b') {
            if (at + 1 >= buffer_.size()) return Step::incomplete;
            consume(at + (buffer_[at + 1] == '\\' ? 2 : 0) - pos_);
            return Step::done;
        }
    }
    return Step::incomplete;
}

InputParser::Step InputParser::parse_utf8(InputEvents& events)
{
    const auto lead = static_cast<unsigned char>(buffer_[pos_]);
    const int length = lead >= 0xf0 ? 4 : lead >= 0xe0 ? 3 : lead >= 0xc0 ? 2 : 1;
    if (pos_ + length > buffer_.size()) return Step::incomplete;
    char32_t c = length == 1 ? 0 : lead & (0x7f >> length);
    for (int n = 1; n < length; ++n) c = (c << 6) | (static_cast<unsigned char>(buffer_[pos_ + n]) & 0x3f);
    consume(length);
    const int code = cp437_code(c);
    if (code >= 0) events.key(static_cast<std::uint8_t>(code));
    return Step::done;
}

// Splits "a;b;c" into numbers (missing ones are 0).
std::vector<int> numbers(std::string_view text)
{
    std::vector<int> out{0};
    for (char c : text) {
        if (c == ';')
            out.push_back(0);
        else if (c >= '0' && c <= '9')
            out.back() = std::min(out.back() * 10 + (c - '0'), 1'000'000);
    }
    return out;
}

void InputParser::handle_csi(std::string_view params, char final, InputEvents& events)
{
    const char prefix = params.empty() ? 0 : params.front();
    if (prefix == '<' && (final == 'M' || final == 'm')) {
        const auto n = numbers(params.substr(1));
        if (n.size() == 3) events.mouse(n[0], n[1], n[2], final == 'm');
        return;
    }
    if (prefix == '<' || prefix == '>' || prefix == '?' || prefix == '=') return;  // replies
    if (params.find_first_of("$ \"'") != std::string_view::npos) return;           // replies
    const auto n = numbers(params);
    if (final == 'n') {
        if (n[0] == 0) events.status_reply();
        return;
    }
    int scan = -1;
    if (final == '~')
        scan = scan_for_tilde(n[0]);
    else if (final == 'R')
        scan = n.size() == 2 && n[0] == 1 && n[1] >= 2 ? kScanF1 + 2 : -1;  // modified F3; else a position report
    else if (n.size() <= 2 && n[0] <= 1)
        scan = scan_for_letter(final);
    if (scan < 0) return;
    events.key(0);
    events.key(static_cast<std::uint8_t>(scan));
}

// ---------------------------------------------------------------------------------------
// The picture: where it sits in the terminal and how pixels become cells.

struct Layout {
    int columns = 0, rows = 0;     // the terminal
    int left = 0, top = 0;         // the picture's first cell (0-based)
    int width = 0, height = 0;     // the picture in cells; each cell holds two pixel rows
    bool empty() const { return width <= 0 || height <= 0; }
};

// The largest 4:3 picture that fits, centred. Cells are taken twice as tall as wide
// unless the terminal says what size they are.
Layout lay_out(const winsize& size)
{
    Layout layout;
    layout.columns = size.ws_col;
    layout.rows = size.ws_row;
    if (layout.columns <= 0 || layout.rows <= 0) return layout;
    double cell_aspect = 2.0;  // height / width
    if (size.ws_xpixel > 0 && size.ws_ypixel > 0) {
        cell_aspect = (static_cast<double>(size.ws_ypixel) / layout.rows) / (static_cast<double>(size.ws_xpixel) / layout.columns);
        cell_aspect = std::clamp(cell_aspect, 0.5, 4.0);
    }
    const double columns_per_row = 4.0 / 3.0 * cell_aspect;
    layout.width = std::min(layout.columns, static_cast<int>(layout.rows * columns_per_row + 1e-9));
    layout.height = std::clamp(static_cast<int>(layout.width / columns_per_row + 0.5), 1, layout.rows);
    layout.left = (layout.columns - layout.width) / 2;
    layout.top = (layout.rows - layout.height) / 2;
    return layout;
}

// The cell grid of one picture. Each half cell covers a block of pixels and shows one of
// the colours in it: the one found in the fewest blocks of the whole picture, so a single
// pixel of a rare colour (a net node, a link, a thin line) wins over the background.
class Downscaler {
public:
    void resize(const Layout& layout);
    // Fills `halves` (2 * height rows of width colour indices) from `pixels`.
    void run(const std::uint8_t* pixels, std::vector<std::uint8_t>& halves);

private:
    struct Span {
        int first, end;  // pixels first..end-1; never empty, a terminal larger than the screen repeats pixels
    };
    static std::vector<Span> spans(int parts, int pixels);

    void add_line_by_spans(const std::uint8_t* line, std::uint16_t* row_masks) const;
    void add_line_by_words(const std::uint8_t* line, std::uint16_t* row_masks) const;

    std::vector<Span> columns_, half_rows_;
    std::array<std::uint16_t, kScreenWidth> column_of_x_{};
    std::vector<std::uint16_t> masks_;  // colours present in each half cell
};

std::vector<Downscaler::Span> Downscaler::spans(int parts, int pixels)
{
    std::vector<Span> out(static_cast<size_t>(parts));
    for (int n = 0; n < parts; ++n) {
        const int first = std::min(n * pixels / parts, pixels - 1);
        out[n] = Span{first, std::clamp((n + 1) * pixels / parts, first + 1, pixels)};
    }
    return out;
}

void Downscaler::resize(const Layout& layout)
{
    columns_ = spans(layout.width, kScreenWidth);
    half_rows_ = spans(layout.height * 2, kScreenHeight);
    for (int x = 0; x < kScreenWidth; ++x) column_of_x_[x] = static_cast<std::uint16_t>(x * layout.width / kScreenWidth);
    masks_.assign(columns_.size() * half_rows_.size(), 0);
}

void Downscaler::add_line_by_spans(const std::uint8_t* line, std::uint16_t* row_masks) const
{
    for (size_t c = 0; c < columns_.size(); ++c) {
        unsigned mask = 0;
        for (int x = columns_[c].first; x < columns_[c].end; ++x) mask |= 1u << (line[x] & 15);
        row_masks[c] |= static_cast<std::uint16_t>(mask);
    }
}

// Eight pixels at a time: most runs of eight are one colour (the background).
void Downscaler::add_line_by_words(const std::uint8_t* line, std::uint16_t* row_masks) const
{
    static_assert(kScreenWidth % 8 == 0);
    for (int x = 0; x < kScreenWidth; x += 8) {
        std::uint64_t word;
        std::memcpy(&word, line + x, sizeof word);
        if (word == (word & 0xff) * 0x0101010101010101ull) {
            const auto bit = static_cast<std::uint16_t>(1u << (word & 15));
            for (int c = column_of_x_[x]; c <= column_of_x_[x + 7]; ++c) row_masks[c] |= bit;
        } else {
            for (int k = x; k < x + 8; ++k) row_masks[column_of_x_[k]] |= static_cast<std::uint16_t>(1u << (line[k] & 15));
        }
    }
}

void Downscaler::run(const std::uint8_t* pixels, std::vector<std::uint8_t>& halves)
{
    const size_t width = columns_.size();
    std::fill(masks_.begin(), masks_.end(), 0);
    for (size_t s = 0; s < half_rows_.size(); ++s) {
        std::uint16_t* row_masks = &masks_[s * width];
        for (int y = half_rows_[s].first; y < half_rows_[s].end; ++y) {
            const std::uint8_t* line = pixels + static_cast<size_t>(y) * kScreenWidth;
            if (width <= kScreenWidth)
                add_line_by_words(line, row_masks);
            else
                add_line_by_spans(line, row_masks);
        }
    }
    std::array<int, kColours> blocks{};
    for (auto mask : masks_)
        for (unsigned bits = mask; bits; bits &= bits - 1) ++blocks[std::countr_zero(bits)];
    halves.resize(masks_.size());
    for (size_t n = 0; n < masks_.size(); ++n) {
        unsigned bits = masks_[n];
        int best = std::countr_zero(bits);
        for (bits &= bits - 1; bits; bits &= bits - 1) {
            const int colour = std::countr_zero(bits);
            if (blocks[colour] < blocks[best]) best = colour;
        }
        halves[n] = static_cast<std::uint8_t>(best);
    }
}

// ---------------------------------------------------------------------------------------
// Colours as the terminal gets them.

// 24-bit terminal colour of a 0..63 hardware colour.
std::uint32_t true_colour(Rgb6 c)
{
    return static_cast<std::uint32_t>(to_8_bits(c.r)) << 16 | static_cast<std::uint32_t>(to_8_bits(c.g)) << 8 | to_8_bits(c.b);
}

// The nearest of the 6x6x6 cube and the grey ramp of the 256-colour palette.
std::uint32_t palette_256(std::uint32_t rgb)
{
    static constexpr int kLevels[6] = {0, 95, 135, 175, 215, 255};
    const int r = static_cast<int>(rgb >> 16 & 255), g = static_cast<int>(rgb >> 8 & 255), b = static_cast<int>(rgb & 255);
    auto nearest_level = [](int v) {
        int best = 0;
        for (int n = 1; n < 6; ++n)
            if (std::abs(kLevels[n] - v) < std::abs(kLevels[best] - v)) best = n;
        return best;
    };
    auto distance = [&](int rr, int gg, int bb) { return (rr - r) * (rr - r) + (gg - g) * (gg - g) + (bb - b) * (bb - b); };
    const int cr = nearest_level(r), cg = nearest_level(g), cb = nearest_level(b);
    const int cube_distance = distance(kLevels[cr], kLevels[cg], kLevels[cb]);
    const int grey_step = std::clamp(((r + g + b) / 3 - 8 + 5) / 10, 0, 23);
    const int grey = 8 + 10 * grey_step;
    if (distance(grey, grey, grey) < cube_distance) return static_cast<std::uint32_t>(232 + grey_step);
    return static_cast<std::uint32_t>(16 + 36 * cr + 6 * cg + cb);
}

// What a cell shows: the colours of its upper and lower half.
struct Cell {
    std::uint32_t top = 0, bottom = 0;
    bool operator==(const Cell&) const = default;
};
constexpr std::uint32_t kUnknownColour = 0xffffffff;
constexpr Cell kUnknownCell{kUnknownColour, kUnknownColour};

// Writes the escape sequences for changed cells, keeping track of the terminal's cursor
// and colours so that nothing is sent twice.
class CellWriter {
public:
    explicit CellWriter(bool true_colour) : true_colour_(true_colour) {}

    void start(std::string& out) { out_ = &out; }
    void forget() { *this = CellWriter(true_colour_); }  // after a clear, nothing is known
    void put(int row, int column, int last_column, Cell cell);
    // Rewrites the unchanged cells from the cursor up to `column` when that costs no more
    // than moving the cursor over them.
    // `cells` is the row, from terminal column `first_column` on.
    void skip_to(int row, int column, int last_column, const Cell* cells, int first_column);

private:
    // The bytes of a cell in the colours set now, or -1 when they do not serve.
    int plain_cost(Cell cell) const;
    void move_to(int row, int column);
    void set_colours(std::uint32_t fg, std::uint32_t bg);
    void append_colour(bool background, std::uint32_t colour);
    void append_number(unsigned n);

    std::string* out_ = nullptr;
    bool true_colour_;
    int row_ = -1, column_ = -1;
    std::uint32_t fg_ = kUnknownColour, bg_ = kUnknownColour;
};

void CellWriter::put(int row, int column, int last_column, Cell cell)
{
    move_to(row, column);
    static constexpr std::string_view kUpperHalf = "\u2580", kLowerHalf = "\u2584", kFull = "\u2588";
    std::string& out = *out_;
    if (cell.top == cell.bottom) {
        if (bg_ == cell.top)
            out += ' ';
        else if (fg_ == cell.top)
            out += kFull;
        else {
            set_colours(fg_, cell.top);
            out += ' ';
        }
    } else {
        // Upper half in the foreground, or lower half: whichever keeps more of the colours set.
        const int upper_changes = (fg_ != cell.top) + (bg_ != cell.bottom);
        const int lower_changes = (fg_ != cell.bottom) + (bg_ != cell.top);
        if (lower_changes < upper_changes) {
            if (lower_changes) set_colours(cell.bottom, cell.top);
            out += kLowerHalf;
        } else {
            if (upper_changes) set_colours(cell.top, cell.bottom);
            out += kUpperHalf;
        }
    }
    column_ = column == last_column ? -1 : column + 1;  // at the right edge the cursor is not trusted
}

int CellWriter::plain_cost(Cell cell) const
{
    if (cell.top == cell.bottom) return bg_ == cell.top ? 1 : fg_ == cell.top ? 3 : -1;
    return (fg_ == cell.top && bg_ == cell.bottom) || (fg_ == cell.bottom && bg_ == cell.top) ? 3 : -1;
}

void CellWriter::skip_to(int row, int column, int last_column, const Cell* cells, int first_column)
{
    if (row != row_ || column_ < 0 || column <= column_ || column - column_ > 4) return;
    const int move_cost = column - column_ == 1 ? 3 : 4;
    int cost = 0;
    for (int c = column_; c < column; ++c) {
        const int one = plain_cost(cells[c - first_column]);
        if (one < 0) return;
        cost += one;
    }
    if (cost > move_cost) return;
    for (int c = column_; c < column; ++c) put(row, c, last_column, cells[c - first_column]);
}

void CellWriter::move_to(int row, int column)
{
    if (row == row_ && column == column_) return;
    std::string& out = *out_;
    if (row == row_ && column_ >= 0 && column > column_) {
        out += "\x1b[";
        if (column - column_ > 1) append_number(static_cast<unsigned>(column - column_));
        out += 'C';
    } else {
        out += "\x1b[";
        append_number(static_cast<unsigned>(row + 1));
        out += ';';
        append_number(static_cast<unsigned>(column + 1));
        out += 'H';
    }
    row_ = row;
    column_ = column;
}

void CellWriter::set_colours(std::uint32_t fg, std::uint32_t bg)
{
    const bool new_fg = fg != fg_, new_bg = bg != bg_;
    assert(new_fg || new_bg);
    *out_ += "\x1b[";
    if (new_fg) append_colour(false, fg);
    if (new_fg && new_bg) *out_ += ';';
    if (new_bg) append_colour(true, bg);
    *out_ += 'm';
    fg_ = fg;
    bg_ = bg;
}

void CellWriter::append_colour(bool background, std::uint32_t colour)
{
    *out_ += background ? "48;" : "38;";
    if (!true_colour_) {
        *out_ += "5;";
        append_number(colour);
        return;
    }
    *out_ += "2;";
    append_number(colour >> 16 & 255);
    *out_ += ';';
    append_number(colour >> 8 & 255);
    *out_ += ';';
    append_number(colour & 255);
}

void CellWriter::append_number(unsigned n)
{
    char digits[12];
    int length = 0;
    do {
        digits[length++] = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n);
    while (length) *out_ += digits[--length];
}

// ---------------------------------------------------------------------------------------

class TerminalDisplay final : public Display, private InputEvents {
public:
    TerminalDisplay(int out_fd, const termios& original);
    ~TerminalDisplay() override;

    void present(const Picture& picture) override;
    void poll(InputSink& sink) override;

private:
    void key(std::uint8_t code) override { sink_->key_pressed(code); }
    void interrupt_key() override { sink_->closed(); }
    void mouse(int button_code, int column, int row, bool released) override;
    void status_reply() override
    {
        unanswered_ = std::max(0, unanswered_ - 1);
        answered_ = queries_on_ = true;
    }

    void follow_terminal_changes();
    void read_input();
    void collect_answers();
    bool flush_pending();
    bool terminal_behind();
    void draw();

    std::vector<std::uint8_t> pixels_;  // the latest picture, drawn or not yet
    std::array<std::uint32_t, kColours> colours_{};
    bool picture_drawn_ = true;
    bool have_picture_ = false;

    bool true_colour_;
    Layout layout_;
    Downscaler downscaler_;
    std::vector<std::uint8_t> halves_;
    CellWriter writer_;  // knows the cursor and colours from one frame to the next
    std::vector<Cell> shown_;  // what the terminal shows (or will once `pending_` is out)
    std::string frame_;
    std::string pending_;  // bytes written to no terminal yet
    size_t pending_at_ = 0;

    int unanswered_ = 0;
    Steady::time_point last_query_{};
    bool queries_on_ = true, answered_ = false;

    InputParser parser_;
    InputSink* sink_ = nullptr;
    int buttons_ = 0;
    SavedHandlers saved_handlers_;
};

bool announces_true_colour()
{
    const char* colorterm = std::getenv("COLORTERM");
    const std::string_view announced = colorterm ? colorterm : "";
    return announced == "truecolor" || announced == "24bit";
}

TerminalDisplay::TerminalDisplay(int out_fd, const termios& original)
    : pixels_(kPixels, 0), true_colour_(announces_true_colour()), writer_(true_colour_)
{
    g_terminal.in_fd = STDIN_FILENO;
    g_terminal.out_fd = out_fd;
    g_terminal.original = original;
    g_terminal.raw = raw_mode(original);
    install_handlers(saved_handlers_);
    take_screen();
    frame_.reserve(64 * 1024);
}

TerminalDisplay::~TerminalDisplay()
{
    // Finish a frame cut short, so the terminal reads the restore as it should.
    if (pending_at_ < pending_.size()) write_bounded(g_terminal.out_fd, pending_.data() + pending_at_, pending_.size() - pending_at_);
    collect_answers();
    give_back_screen();
    restore_handlers(saved_handlers_);
    close(g_terminal.out_fd);
    g_terminal = TerminalState{};
}

void TerminalDisplay::present(const Picture& picture)
{
    std::array<std::uint32_t, kColours> colours;
    for (int n = 0; n < kColours; ++n) colours[n] = true_colour(picture.colours[n]);
    if (!have_picture_ || colours != colours_ || std::memcmp(picture.pixels, pixels_.data(), kPixels) != 0) {
        std::memcpy(pixels_.data(), picture.pixels, kPixels);
        colours_ = colours;
        picture_drawn_ = false;
        have_picture_ = true;
    }
    follow_terminal_changes();
    draw();
}

void TerminalDisplay::poll(InputSink& sink)
{
    sink_ = &sink;
    read_input();
    sink_ = nullptr;
    follow_terminal_changes();
    draw();  // a frame held back while the terminal was behind goes out now
}

// Waits briefly for the answers to the status queries still on their way, so that none
// arrives after the terminal is given back, where the shell would echo it.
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
        if (left <= 0 || ::poll(&in, 1, static_cast<int>(left)) <= 0) return;
        char bytes[512];
        const ssize_t n = read(g_terminal.in_fd, bytes, sizeof bytes);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        seen.append(bytes, static_cast<size_t>(n));
        for (size_t at = seen.find("\x1b["); at != std::string::npos && at + 3 < seen.size(); at = seen.find("\x1b[")) {
            if ((seen[at + 2] == '0' || seen[at + 2] == '3') && seen[at + 3] == 'n') --expected;
            seen.erase(0, at + 2);
        }
    }
}

void TerminalDisplay::read_input()
{
    char bytes[4096];
    for (;;) {
        const ssize_t n = read(g_terminal.in_fd, bytes, sizeof bytes);
        if (n > 0) {
            parser_.feed(bytes, static_cast<size_t>(n));
            if (static_cast<size_t>(n) == sizeof bytes) continue;
        }
        if (n < 0 && errno == EINTR) continue;
        break;
    }
    parser_.parse(Steady::now(), *this);
}

void TerminalDisplay::mouse(int button_code, int column, int row, bool released)
{
    if (layout_.empty()) return;
    // Cell centres, mapped onto the picture and clamped to the screen.
    const int x = ((column - 1 - layout_.left) * 2 + 1) * kScreenWidth / (2 * layout_.width);
    const int y = ((row - 1 - layout_.top) * 2 + 1) * kScreenHeight / (2 * layout_.height);
    sink_->mouse_moved(std::clamp(x, 0, kScreenWidth - 1), std::clamp(y, 0, kScreenHeight - 1));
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
        layout_ = lay_out(size);
        downscaler_.resize(layout_);
    }
    shown_.assign(static_cast<size_t>(layout_.width) * layout_.height, kUnknownCell);
    pending_.clear();  // the screen is cleared; what did not go out need not
    pending_at_ = 0;
    pending_ = "\x1b[0m\x1b[2J";
    writer_.forget();
    unanswered_ = 0;
    picture_drawn_ = false;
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

void TerminalDisplay::draw()
{
    if (!g_terminal.on_screen || !flush_pending()) return;
    if (picture_drawn_ || !have_picture_ || layout_.empty() || terminal_behind()) return;
    picture_drawn_ = true;
    downscaler_.run(pixels_.data(), halves_);
    auto colour_of = [this](std::uint8_t index) { return true_colour_ ? colours_[index] : palette_256(colours_[index]); };
    std::array<std::uint32_t, kColours> shown_colours;
    for (int n = 0; n < kColours; ++n) shown_colours[n] = colour_of(static_cast<std::uint8_t>(n));

    frame_.clear();
    frame_ += "\x1b[?2026h";
    const size_t empty_size = frame_.size();
    writer_.start(frame_);
    const int width = layout_.width;
    for (int row = 0; row < layout_.height; ++row) {
        Cell* shown_row = &shown_[static_cast<size_t>(row) * width];
        for (int column = 0; column < width; ++column) {
            const size_t upper = static_cast<size_t>(2 * row) * width + column;
            const Cell cell{shown_colours[halves_[upper]], shown_colours[halves_[upper + width]]};
            if (cell == shown_row[column]) continue;
            shown_row[column] = cell;
            const int terminal_row = layout_.top + row, last_column = layout_.columns - 1;
            writer_.skip_to(terminal_row, layout_.left + column, last_column, shown_row, layout_.left);
            writer_.put(terminal_row, layout_.left + column, last_column, cell);
        }
    }
    if (frame_.size() == empty_size) return;  // nothing changed on screen: nothing is sent
    frame_ += "\x1b[?2026l";
    if (queries_on_) {
        frame_ += "\x1b[5n";  // its answer tells that the terminal has read the frame
        ++unanswered_;
        last_query_ = Steady::now();
    }
    pending_ = frame_;
    flush_pending();
}

}  // namespace

bool terminal_display_built() { return true; }

OpenResult open_terminal_display(const DisplayOptions&)
{
    if (!isatty(STDIN_FILENO)) return std::string("standard input is not a terminal");
    if (!isatty(STDOUT_FILENO)) return std::string("standard output is not a terminal");
    if (g_terminal.out_fd >= 0) return std::string("the terminal display is already open");
    termios original{};
    if (tcgetattr(STDIN_FILENO, &original) != 0) return std::string("cannot read the terminal's settings: ") + std::strerror(errno);
    // An output of our own, so that not blocking on it leaves the shell's standard output as it is.
    int out_fd = open("/proc/self/fd/1", O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (out_fd < 0) {
        const char* name = ttyname(STDOUT_FILENO);
        if (name) out_fd = open(name, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    }
    if (out_fd < 0) return std::string("cannot open the terminal for writing: ") + std::strerror(errno);
    return std::make_unique<TerminalDisplay>(out_fd, original);
}

}  // namespace pc
