// The terminal's input decoder on its own: bytes in, keys, mouse reports and replies out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "input_decoder.h"

namespace {

using namespace std::chrono_literals;
using pc::Key;

// Every event as a line of text, in order.
struct Recorder final : pc::terminal::InputEvents {
    // The tests compare this list whole, so a missing, extra or misplaced event fails them as much
    // as a wrong one.
    std::vector<std::string> events;
    void key(const pc::KeyEvent& key) override
    {
        // The key's enum number is the text unless it is a character, whose code point then
        // replaces it: Ctrl+A gives "char 97 mods " and the value of kCtrl. key() and chr() below
        // must build the same text, or every comparison breaks.
        std::string text = "key " + std::to_string(static_cast<int>(key.key));
        if (key.key == Key::character) text = "char " + std::to_string(static_cast<unsigned>(key.character));
        if (key.modifiers) text += " mods " + std::to_string(key.modifiers);
        events.push_back(text);
    }
    void interrupt() override { events.push_back("interrupt"); }
    void mouse(int code, int column, int row, bool released) override
    {
        // A press and a drag read alike here apart from the code; only a release adds " up".
        events.push_back("mouse " + std::to_string(code) + " " + std::to_string(column) + " " + std::to_string(row) +
                         (released ? " up" : ""));
    }
    void status_reply() override { events.push_back("status"); }
};

// Builds what Recorder::key writes for a key without a character; modifiers appear only when some
// are held, as there.
std::string key(Key k, unsigned mods = 0)
{
    std::string text = "key " + std::to_string(static_cast<int>(k));
    if (mods) text += " mods " + std::to_string(mods);
    return text;
}

std::string chr(char32_t c, unsigned mods = 0)
{
    std::string text = "char " + std::to_string(static_cast<unsigned>(c));
    if (mods) text += " mods " + std::to_string(mods);
    return text;
}

// Feeds the bytes in pieces of `piece` bytes (all at once for 0), decoding after each at
// the same moment, then once more after `later`.
std::vector<std::string> decode(const std::string& bytes, std::size_t piece = 0, std::chrono::milliseconds later = 0ms)
{
    pc::terminal::InputDecoder decoder;
    Recorder recorder;
    // A made-up moment instead of the real clock, so the waits below are exact and no test has to
    // sleep.
    const auto start = pc::terminal::Steady::time_point{} + 1h;
    // One more than the length takes everything in a single turn, and keeps the step above zero
    // for empty input, where a step of 0 would be no step at all.
    if (piece == 0) piece = bytes.size() + 1;
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
        decoder.feed(std::string_view(bytes).substr(at, piece));
        decoder.decode(start, recorder);
    }
    // No new bytes come before this call, so what it adds can come only from the time that has
    // passed.
    decoder.decode(start + later, recorder);
    return recorder.events;
}

TEST(TerminalInput, BytesBecomeKeysMouseReportsAndReplies)
{
    // Some expected values follow from the protocols. In a cursor sequence the modifier number is
    // one more than the held bits: 5 is Ctrl, 2 Shift, 3 Alt. An x10 report sends each number plus
    // 32, so '#' and '%' (35 and 37) are column 3 and row 5; its button byte '#' is 3 but is
    // expected as code 35.
    struct Case {
        const char* name;
        // A string made from a plain literal ends at its first zero byte, which is why the nul
        // case gives a count.
        std::string bytes;
        std::vector<std::string> events;
    } cases[] = {
        {"letters", "aZ1 ", {chr('a'), chr('Z'), chr('1'), chr(' ')}},
        {"control letters", "\x01\x1a\x0a", {chr('a', pc::kCtrl), chr('z', pc::kCtrl), chr('j', pc::kCtrl)}},
        {"ctrl+c interrupts", "\x03", {"interrupt"}},
        {"enter, tab, backspace", "\r\t\x7f\x08", {key(Key::enter), key(Key::tab), key(Key::backspace), key(Key::backspace)}},
        {"nul gives nothing", std::string(1, '\0'), {}},
        {"utf-8", "\xc3\xa9\xe2\x82\xac", {chr(U'é'), chr(U'€')}},
        {"stray continuation byte", "\x80z", {chr('z')}},
        {"cursor keys",
         "\x1b[A\x1b[B\x1b[C\x1b[D\x1b[H\x1b[F",
         {key(Key::up), key(Key::down), key(Key::right), key(Key::left), key(Key::home), key(Key::end)}},
        {"application cursor and F1-F4",
         "\x1bOA\x1bOP\x1bOQ\x1bOR\x1bOS",
         {key(Key::up), key(Key::f1), key(Key::f2), key(Key::f3), key(Key::f4)}},
        {"tilde keys",
         "\x1b[2~\x1b[3~\x1b[5~\x1b[6~\x1b[15~\x1b[17~\x1b[21~\x1b[23~\x1b[24~",
         {key(Key::insert), key(Key::del), key(Key::page_up), key(Key::page_down), key(Key::f5), key(Key::f6), key(Key::f10),
          key(Key::f11), key(Key::f12)}},
        {"linux console F1-F5", "\x1b[[A\x1b[[E", {key(Key::f1), key(Key::f5)}},
        {"modifiers",
         "\x1b[1;5A\x1b[15;2~\x1b[1;3P\x1b[Z",
         {key(Key::up, pc::kCtrl), key(Key::f5, pc::kShift), key(Key::f1, pc::kAlt), key(Key::tab, pc::kShift)}},
        {"alt with a key", "\x1bx\x1b\r\x1b\xc3\xa9", {chr('x', pc::kAlt), key(Key::enter, pc::kAlt), chr(U'é', pc::kAlt)}},
        {"esc twice", "\x1b\x1b[A", {key(Key::escape), key(Key::up)}},
        {"sgr mouse", "\x1b[<0;10;5M\x1b[<32;11;5M\x1b[<0;11;5m", {"mouse 0 10 5", "mouse 32 11 5", "mouse 0 11 5 up"}},
        {"x10 mouse", "\x1b[M #%\x1b[M#$%", {"mouse 0 3 5", "mouse 35 4 5"}},
        {"status replies", "\x1b[0n\x1b[3n", {"status"}},
        {"replies are no keys", "\x1b[12;40R\x1b[?1;2c\x1b]11;rgb:0/0/0\x07\x1bP1$r0m\x1b\\q", {chr('q')}},
        // A sequence cut short by the start of another gives way to it, and eats nothing after it.
        {"an esc inside a sequence starts a new one",
         "\x1b[1\x1b[0n\x1b[<3\x1b[A\x1bO\x1b[B",
         {"status", key(Key::up), key(Key::down)}},
        {"a mouse report cut short eats no key", "\x1b[<3q\x1b[<0;1q", {chr('q'), chr('q')}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decode(c.bytes), c.events) << c.name;
        // Split anywhere, the same events.
        for (std::size_t piece : {1, 2, 3}) EXPECT_EQ(decode(c.bytes, piece), c.events) << c.name << " in pieces of " << piece;
    }
}

TEST(TerminalInput, ALoneEscIsAKeyOnlyOnceNothingFollowsIt)
{
    EXPECT_EQ(decode("\x1b"), std::vector<std::string>{}) << "at once: the start of a sequence, perhaps";
    // The wait is inclusive: decoding exactly kLoneEscWait later already gives the key.
    EXPECT_EQ(decode("\x1b", 0, pc::terminal::kLoneEscWait), std::vector{key(Key::escape)});
    // A sequence cut short waits for its end, and is dropped once that never comes.
    EXPECT_EQ(decode("\x1b[1;5", 0, 500ms), std::vector<std::string>{});
    // At the full wait the four characters after the ESC come out as typed ones, and the ESC
    // itself gives no key.
    EXPECT_EQ(decode("\x1b[1;5", 0, pc::terminal::kBrokenSequenceWait), (std::vector{chr('['), chr('1'), chr(';'), chr('5')}));

    // decode() above feeds all its pieces at one moment, so a gap between two pieces needs a
    // decoder driven by hand.
    pc::terminal::InputDecoder decoder;
    Recorder recorder;
    const auto start = pc::terminal::Steady::time_point{} + 1h;
    decoder.feed("\x1b[");
    decoder.decode(start, recorder);
    decoder.feed("A");
    // The 900 ms count from the first decode, and the new byte is fed before the decoder learns
    // the time, so the sequence is completed rather than given up.
    decoder.decode(start + 900ms, recorder);
    EXPECT_EQ(recorder.events, std::vector{key(Key::up)}) << "the rest arrived in time";
}

}  // namespace
