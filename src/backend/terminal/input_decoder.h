// What a terminal sends, as events: keys in the keyboard's vocabulary, mouse reports, and
// the terminal's answers to status queries. Bytes go in as they are read, split anywhere;
// the events are a function of the bytes and of the times they were decoded at, nothing else.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "keys.h"

namespace pc::terminal {

using Steady = std::chrono::steady_clock;

// A lone Esc is a key once nothing has followed it for this long; an unfinished sequence
// from the terminal is dropped after the longer wait.
inline constexpr auto kLoneEscWait = std::chrono::milliseconds(40);
inline constexpr auto kBrokenSequenceWait = std::chrono::milliseconds(1000);

// The numbers of a control sequence's "a;b;c" (missing ones are 0, each at most 1 000 000).
std::vector<int> csi_numbers(std::string_view text);

class InputEvents {
public:
    virtual void key(const KeyEvent& key) = 0;
    virtual void interrupt() = 0;  // Ctrl+C, which the terminal no longer turns into a signal
    // An SGR mouse report: its button code, the cell (1-based), and whether it is a release.
    virtual void mouse(int button_code, int column, int row, bool released) = 0;
    virtual void status_reply() = 0;  // the answer to a status query

protected:
    ~InputEvents() = default;
};

class InputDecoder {
public:
    void feed(std::string_view bytes) { buffer_.append(bytes); }
    // Reports every complete event fed so far; an unfinished one waits for more bytes (a
    // lone Esc and a broken sequence only until their waits have passed at `now`).
    void decode(Steady::time_point now, InputEvents& events);

private:
    enum class Step {
        done,
        incomplete
    };
    Step decode_one(InputEvents& events);
    Step decode_escape(InputEvents& events);
    Step decode_csi(InputEvents& events);
    Step skip_string_sequence();
    Step decode_utf8(InputEvents& events);
    void handle_csi(std::string_view params, char final, InputEvents& events);
    void report(InputEvents& events, KeyEvent key);
    void consume(std::size_t n) { pos_ += n; }

    std::string buffer_;
    std::size_t pos_ = 0;
    bool alt_ = false;  // an Esc before a key: Alt was held
    bool waiting_ = false;
    Steady::time_point waiting_since_{};
};

}  // namespace pc::terminal
