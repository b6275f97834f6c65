// The displays' parts on their own, without a terminal or a window: the terminal's input
// decoder (bytes in, events out) and picture encoder (a picture in, bytes out), and the
// window's scaler (a picture in, 32-bit pixels out).
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "backend/terminal/input_decoder.h"
#include "backend/terminal/picture_encoder.h"
#include "backend/window/scaler.h"
#include "palette.h"

namespace {

using namespace std::chrono_literals;
using pc::Key;

// ---- the terminal's input decoder

// Every event as a line of text, in order.
struct Recorder final : pc::terminal::InputEvents {
    std::vector<std::string> events;
    void key(const pc::KeyEvent& key) override
    {
        // For a character the code point is what counts, so the text with the key's number is
        // replaced. Modifiers are named only when there are some, which keeps the plain cases
        // short.
        std::string text = "key " + std::to_string(static_cast<int>(key.key));
        if (key.key == Key::character) text = "char " + std::to_string(static_cast<unsigned>(key.character));
        if (key.modifiers) text += " mods " + std::to_string(key.modifiers);
        events.push_back(text);
    }
    void interrupt() override { events.push_back("interrupt"); }
    void mouse(int code, int column, int row, bool released) override
    {
        events.push_back("mouse " + std::to_string(code) + " " + std::to_string(column) + " " + std::to_string(row) +
                         (released ? " up" : ""));
    }
    void status_reply() override { events.push_back("status"); }
};

// This and chr spell an expected event just as Recorder writes it; the forms must stay the same,
// since the tests compare strings.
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
    // Each call has a new decoder, so no half sequence passes from one case to the next. Time is
    // handed in and not read from a clock, so waits are exact and the test does not sleep.
    pc::terminal::InputDecoder decoder;
    Recorder recorder;
    const auto start = pc::terminal::Steady::time_point{} + 1h;
    // One more than the size makes the loop run once for any bytes, and keeps the step above zero.
    if (piece == 0) piece = bytes.size() + 1;
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
        decoder.feed(std::string_view(bytes).substr(at, piece));
        decoder.decode(start, recorder);
    }
    // With `later` at zero this is the same moment again, so a sequence that could still go on
    // stays undecided; a longer wait lets the decoder give up on it.
    decoder.decode(start + later, recorder);
    return recorder.events;
}

TEST(TerminalInput, BytesBecomeKeysMouseReportsAndReplies)
{
    // Some numbers in the bytes are shifted. In ESC [1;5A the 5 is one more than the modifier bits
    // (shift 1, alt 2, ctrl 4), hence Ctrl. An x10 mouse report adds 32 to each value: space, #
    // and % are 0, 3 and 5, so code 0 at column 3, row 5. Its code 3, sent as #, comes out as 35.
    struct Case {
        const char* name;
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
        {"cursor keys", "\x1b[A\x1b[B\x1b[C\x1b[D\x1b[H\x1b[F",
         {key(Key::up), key(Key::down), key(Key::right), key(Key::left), key(Key::home), key(Key::end)}},
        {"application cursor and F1-F4", "\x1bOA\x1bOP\x1bOQ\x1bOR\x1bOS",
         {key(Key::up), key(Key::f1), key(Key::f2), key(Key::f3), key(Key::f4)}},
        {"tilde keys", "\x1b[2~\x1b[3~\x1b[5~\x1b[6~\x1b[15~\x1b[17~\x1b[21~\x1b[23~\x1b[24~",
         {key(Key::insert), key(Key::del), key(Key::page_up), key(Key::page_down), key(Key::f5), key(Key::f6), key(Key::f10),
          key(Key::f11), key(Key::f12)}},
        {"linux console F1-F5", "\x1b[[A\x1b[[E", {key(Key::f1), key(Key::f5)}},
        {"modifiers", "\x1b[1;5A\x1b[15;2~\x1b[1;3P\x1b[Z",
         {key(Key::up, pc::kCtrl), key(Key::f5, pc::kShift), key(Key::f1, pc::kAlt), key(Key::tab, pc::kShift)}},
        {"alt with a key", "\x1bx\x1b\r\x1b\xc3\xa9", {chr('x', pc::kAlt), key(Key::enter, pc::kAlt), chr(U'é', pc::kAlt)}},
        {"esc twice", "\x1b\x1b[A", {key(Key::escape), key(Key::up)}},
        {"sgr mouse", "\x1b[<0;10;5M\x1b[<32;11;5M\x1b[<0;11;5m", {"mouse 0 10 5", "mouse 32 11 5", "mouse 0 11 5 up"}},
        {"x10 mouse", "\x1b[M #%\x1b[M#$%", {"mouse 0 3 5", "mouse 35 4 5"}},
        {"status replies", "\x1b[0n\x1b[3n", {"status"}},
        {"replies are no keys", "\x1b[12;40R\x1b[?1;2c\x1b]11;rgb:0/0/0\x07\x1bP1$r0m\x1b\\q", {chr('q')}},
        // A sequence cut short by the start of another gives way to it, and eats nothing after it.
        {"an esc inside a sequence starts a new one", "\x1b[1\x1b[0n\x1b[<3\x1b[A\x1bO\x1b[B", {"status", key(Key::up), key(Key::down)}},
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
    // The same single byte, with the second decode exactly at the limit: reaching the wait is
    // enough, it need not be passed.
    EXPECT_EQ(decode("\x1b", 0, pc::terminal::kLoneEscWait), std::vector{key(Key::escape)});
    // A sequence cut short waits for its end, and is dropped once that never comes.
    EXPECT_EQ(decode("\x1b[1;5", 0, 500ms), std::vector<std::string>{});
    // Only the esc itself is lost. The bytes after it come out as ordinary characters, so what a
    // person typed after a lone esc is not swallowed.
    EXPECT_EQ(decode("\x1b[1;5", 0, pc::terminal::kBrokenSequenceWait), (std::vector{chr('['), chr('1'), chr(';'), chr('5')}));

    // The helper feeds all its pieces at one moment, so a sequence whose halves arrive 900 ms
    // apart needs a decoder of its own.
    pc::terminal::InputDecoder decoder;
    Recorder recorder;
    const auto start = pc::terminal::Steady::time_point{} + 1h;
    decoder.feed("\x1b[");
    decoder.decode(start, recorder);
    decoder.feed("A");
    decoder.decode(start + 900ms, recorder);
    EXPECT_EQ(recorder.events, std::vector{key(Key::up)}) << "the rest arrived in time";
}

// ---- the terminal's picture encoder

struct Screen {
    // One byte for each pixel, row after row: pixel (x, y) is at y * kScreenWidth + x. A new
    // screen is all colour 0.
    std::vector<std::uint8_t> pixels = std::vector<std::uint8_t>(pc::kScreenWidth * pc::kScreenHeight, 0);
    std::array<pc::Rgb6, pc::kColours> colours = pc::Palette().shown_colours();
    // Hands over the addresses of this Screen's own pixels and colours, so the Screen has to live
    // as long as the picture is used.
    pc::Picture picture() const { return pc::Picture{pixels.data(), colours.data()}; }
};

// Pictures changing as the toys change them, and worse: dots moving a pixel or two (a net),
// lines (a chain), blocks of a colour, single pixels at the edges; now and then a new
// picture of short runs, a new colour, or no change at all.
class Changes {
public:
    // The seed settles the whole run of pictures, so a failing step can be met again by running
    // the same case.
    explicit Changes(unsigned seed) : random_(seed)
    {
        for (int n = 0; n < 300; ++n) dots_.emplace_back(pick(0, pc::kScreenWidth - 1), pick(0, pc::kScreenHeight - 1));
    }
    void next(Screen& screen)
    {
        // Drops whatever falls outside the screen, so the shapes below may run over an edge
        // without checks of their own.
        auto put = [&](int x, int y, int colour) {
            if (x >= 0 && x < pc::kScreenWidth && y >= 0 && y < pc::kScreenHeight)
                screen.pixels[y * pc::kScreenWidth + x] = static_cast<std::uint8_t>(colour);
        };
        // Out of twenty: 0 to 7 move the dots, 8 to 10 draw lines, 11 and 12 a block, 13 and 14
        // edge pixels, 15 fills the picture with runs, 16 changes a colour, and 17 to 19 do
        // nothing, which tests a frame without change.
        const int kind = pick(0, 19);
        if (kind < 8) {
            // All the dots are wiped before any is drawn again. Wiping and drawing one by one
            // would let a dot erase a neighbour that had just moved onto its old place.
            for (auto& [x, y] : dots_) {
                put(x, y, 0);
                x = std::clamp(x + pick(-2, 2), 0, pc::kScreenWidth - 1);
                y = std::clamp(y + pick(-2, 2), 0, pc::kScreenHeight - 1);
            }
            for (auto [x, y] : dots_) put(x, y, 15);
        } else if (kind < 11) {
            for (int n = 0; n < 8; ++n) {
                int x0 = pick(0, 639), y0 = pick(0, 349);
                const int x1 = pick(0, 639), y1 = pick(0, 349), colour = pick(1, 14);
                // One step for each pixel along the longer side leaves no gaps: from (0, 0) to (4,
                // 2) there are 4 steps, with y going 0, 0, 1, 1, 2. If both ends are the same
                // point there are 0 steps and one pixel, and the divisor is kept at 1.
                const int steps = std::max(std::abs(x1 - x0), std::abs(y1 - y0));
                for (int k = 0; k <= steps; ++k) put(x0 + (x1 - x0) * k / std::max(steps, 1), y0 + (y1 - y0) * k / std::max(steps, 1), colour);
            }
        } else if (kind < 13) {
            // The block may reach past the right or the bottom edge, for instance from 600 with a
            // width of 200; put keeps the part on the screen.
            const int x = pick(0, 600), y = pick(0, 330), w = pick(1, 200), h = pick(1, 100), colour = pick(0, 15);
            for (int yy = y; yy < y + h; ++yy)
                for (int xx = x; xx < x + w; ++xx) put(xx, yy, colour);
        } else if (kind < 15) {
            const int colour = pick(1, 15);
            // The corners and edges catch a range that ends one short. Columns 7 and 8, and 631
            // and 632, lie on either side of a multiple of eight, where code comparing eight
            // pixels at a time passes from one group to the next.
            for (auto [x, y] : {std::pair{0, 0}, {639, 0}, {0, 349}, {639, 349}, {pick(0, 639), 0}, {pick(0, 639), 349},
                                {0, pick(0, 349)}, {639, pick(0, 349)}, {7, 100}, {8, 101}, {631, 200}, {632, 201}})
                put(x, y, colour);
        } else if (kind == 15) {
            // The runs go through the buffer without regard to rows, so one may end a row and
            // begin the next. The inner bound cuts the last run at the end of the picture.
            for (std::size_t at = 0; at < screen.pixels.size();) {
                const auto run = static_cast<std::size_t>(pick(1, 6));
                const auto colour = static_cast<std::uint8_t>(pick(0, 15));
                for (std::size_t k = 0; k < run && at < screen.pixels.size(); ++k) screen.pixels[at++] = colour;
            }
        } else if (kind == 16) {
            // Changes what is shown without touching a pixel, so an encoder or scaler that
            // compared pixels alone would miss it. Each component has six bits, 0 to 63.
            screen.colours[static_cast<std::size_t>(pick(0, 15))] =
                pc::Rgb6{static_cast<std::uint8_t>(pick(0, 63)), static_cast<std::uint8_t>(pick(0, 63)), static_cast<std::uint8_t>(pick(0, 63))};
        }
    }

private:
    // The standard does not fix which numbers a distribution draws, so one seed may give other
    // pictures with another standard library.
    int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random_); }
    std::mt19937 random_;
    std::vector<std::pair<int, int>> dots_;
};

// The cells a frame writes: each half-block or space character.
int cells_written(const std::string& bytes)
{
    int cells = 0;
    for (std::size_t at = 0; at < bytes.size(); ++at) {
        if (bytes[at] == '\x1b') {  // skip the escape sequence
            // A sequence ends at its first byte from 0x40 to 0x7e, but the [ after the esc lies in
            // that range too and must not count. The loop stops on the final byte and the outer
            // loop steps past it, so the digits between are not taken for cells.
            for (++at; at < bytes.size() && !(bytes[at] >= 0x40 && bytes[at] <= 0x7e && bytes[at] != '['); ++at) {
            }
            continue;
        }
        if (static_cast<unsigned char>(bytes[at]) == 0xe2) {  // one of the block characters, three bytes
            ++cells;
            // Passes over the second and third byte of the character; the loop's own step then
            // reaches what follows it.
            at += 2;
        } else if (bytes[at] == ' ') {
            ++cells;
        }
    }
    return cells;
}

TEST(TerminalPicture, AStillPictureSendsNothingAndOnePixelSendsOneCell)
{
    // Both colour modes send other bytes but must choose the same cells, so the counts are the
    // same for both.
    for (bool true_colour : {true, false}) {
        pc::terminal::PictureEncoder encoder(true_colour);
        const auto layout = pc::terminal::lay_out(160, 60, 0, 0);
        ASSERT_FALSE(layout.empty());
        encoder.resize(layout);
        Screen screen;
        std::string first;
        // The encoder knows nothing of the terminal yet, so even a picture of one colour has to be
        // written out in full.
        ASSERT_TRUE(encoder.encode(screen.picture(), first));
        EXPECT_EQ(cells_written(first), layout.width * layout.height) << "the first frame fills the picture";
        std::string still;
        EXPECT_FALSE(encoder.encode(screen.picture(), still));
        EXPECT_EQ(still, "");

        // A single pixel wins its half cell although colour 0 fills the rest, because 15 is found
        // in fewer half cells. With 160 cells across, column 320 falls in cell 320 * 160 / 640 =
        // 80; no other cell covers it.
        screen.pixels[100 * pc::kScreenWidth + 320] = 15;
        std::string one;
        ASSERT_TRUE(encoder.encode(screen.picture(), one));
        EXPECT_EQ(cells_written(one), 1) << one;
        EXPECT_LT(one.size(), 64u);

        // Every cell shows colour 0 in at least one half, the one with the lit pixel included, so
        // none can keep what it has.
        screen.colours[0] = pc::Rgb6{10, 20, 30};  // a new background colour: every cell again
        std::string recoloured;
        ASSERT_TRUE(encoder.encode(screen.picture(), recoloured));
        EXPECT_EQ(cells_written(recoloured), layout.width * layout.height);

        // The picture is the one just sent; only the record of what the terminal shows is gone,
        // and that alone must bring every cell back.
        encoder.forget();  // the terminal was cleared
        std::string again;
        ASSERT_TRUE(encoder.encode(screen.picture(), again));
        EXPECT_EQ(cells_written(again), layout.width * layout.height);
    }
}

// The plain terminal picture: each half cell's block of pixels as first written (the n-th of
// `parts` spans n * pixels / parts up to the next, never empty; across, where the cells are
// no more than the pixels, pixel x is in cell x * width / 640), every colour counted in the
// blocks it is in, and each half cell the colour in it found in the fewest, of two as few the
// lower index; and the frames written cell by cell from those over everything.
std::vector<std::uint8_t> plain_halves(const Screen& screen, const pc::terminal::Layout& layout)
{
    // Neighbouring parts share pixels when there are more parts than pixels: of 500 parts over 350
    // rows, parts 0 and 1 both span row 0. The lower bound of first + 1 is what keeps such a part
    // from being empty.
    auto span = [](int n, int parts, int pixels) {
        const int first = std::min(n * pixels / parts, pixels - 1);
        return std::pair{first, std::clamp((n + 1) * pixels / parts, first + 1, pixels)};
    };
    const int width = layout.width, halves = 2 * layout.height;
    // One set of colours for each half cell, with bit n standing for colour n. How many pixels of
    // a colour a block has does not matter, only whether there are any.
    std::vector<unsigned> masks(static_cast<std::size_t>(width) * halves, 0);
    for (int s = 0; s < halves; ++s) {
        const auto [y0, y1] = span(s, halves, pc::kScreenHeight);
        for (int y = y0; y < y1; ++y) {
            auto add = [&](int c, int x) { masks[static_cast<std::size_t>(s) * width + c] |= 1u << (screen.pixels[y * pc::kScreenWidth + x] & 15); };
            // The two rules differ where the width does not divide 640. At 300 cells, pixel 2 goes
            // to cell 2 * 300 / 640 = 0, while the span of cell 0 ends before pixel 2. Going by
            // pixel puts each one in exactly one cell; with more cells than pixels, that would
            // leave cells empty, so there each cell takes its span.
            if (width <= pc::kScreenWidth) {
                for (int x = 0; x < pc::kScreenWidth; ++x) add(x * width / pc::kScreenWidth, x);
            } else {
                for (int c = 0; c < width; ++c)
                    for (int x = span(c, width, pc::kScreenWidth).first; x < span(c, width, pc::kScreenWidth).second; ++x) add(c, x);
            }
        }
    }
    // The count runs over the whole picture before any half cell is decided, so one new pixel can
    // change the choice in blocks far away from it.
    std::array<int, pc::kColours> blocks{};
    for (unsigned mask : masks)
        for (int colour = 0; colour < pc::kColours; ++colour) blocks[colour] += (mask >> colour) & 1;
    std::vector<std::uint8_t> out;
    for (unsigned mask : masks) {
        // Each block holds at least one pixel, so its mask is not zero and -1 is replaced. The
        // strict comparison keeps the lower index between two equally rare colours.
        int best = -1;
        for (int colour = 0; colour < pc::kColours; ++colour)
            if ((mask >> colour) & 1 && (best < 0 || blocks[colour] < blocks[best])) best = colour;
        out.push_back(static_cast<std::uint8_t>(best));
    }
    return out;
}

// Goes through all the cells in every frame and compares each with what was last written there.
// The layout must be set and forget called before the first encode, since forget is what gives
// `shown` its size.
struct PlainEncoder {
    explicit PlainEncoder(bool true_colour) : true_colour(true_colour), writer(true_colour) {}
    bool true_colour;
    pc::terminal::Layout layout;
    pc::terminal::CellWriter writer;
    std::vector<pc::terminal::Cell> shown;

    void forget()
    {
        // Clears both records: what each cell shows, and what the writer remembers between cells.
        // The test calls writer.forget alone when only the cursor is lost, so the cells keep their
        // contents.
        shown.assign(static_cast<std::size_t>(layout.width) * layout.height, pc::terminal::kUnknownCell);
        writer.forget();
    }
    bool encode(const Screen& screen, const std::vector<std::uint8_t>& halves, std::string& out)
    {
        // Cells are compared by the colour actually sent. In 256-colour mode two different colours
        // may come to the same palette entry, and a change from one to the other then writes
        // nothing.
        std::array<std::uint32_t, pc::kColours> colours;
        for (int n = 0; n < pc::kColours; ++n) {
            const std::uint32_t rgb = pc::terminal::true_colour(screen.colours[n]);
            colours[n] = true_colour ? rgb : pc::terminal::palette_256(rgb);
        }
        const std::size_t start = out.size();
        // Opens a synchronised update, which terminals that know this mode show in one go; the
        // matching sequence at the end closes it. It is written before it is known whether any
        // cell changed, and taken back below if none did.
        out += "\x1b[?2026h";
        const std::size_t empty_size = out.size();
        writer.start(out);
        for (int row = 0; row < layout.height; ++row)
            for (int column = 0; column < layout.width; ++column) {
                // Half rows 2 * row and 2 * row + 1 make up one row of cells, so the lower half
                // lies one width further on: with 160 columns, row 3 has its upper halves from 960
                // and its lower ones from 1120.
                const std::size_t upper = static_cast<std::size_t>(2 * row) * layout.width + column;
                const pc::terminal::Cell cell{colours[halves[upper]], colours[halves[upper + layout.width]]};
                pc::terminal::Cell& was = shown[static_cast<std::size_t>(row) * layout.width + column];
                if (cell == was) continue;
                // Recorded before skip_to is called, so the row of cells passed to it already
                // holds the new one at this column.
                was = cell;
                const int terminal_row = layout.top + row, last_column = layout.columns - 1;
                writer.skip_to(terminal_row, layout.left + column, last_column, &shown[static_cast<std::size_t>(row) * layout.width], layout.left);
                writer.put(terminal_row, layout.left + column, last_column, cell);
            }
        // Cuts off the opening sequence alone, so whatever the caller had in `out` before this
        // frame stays.
        if (out.size() == empty_size) {
            out.resize(start);
            return false;
        }
        out += "\x1b[?2026l";
        return true;
    }
};

// Pictures changing in every way, in terminals of many sizes (narrower and wider than the
// screen): each frame's half cells are the plain ones and its bytes those the plain frames
// give, also after the terminal was cleared or the cursor lost.
TEST(TerminalPicture, OnlyTheChangedRowsAreLookedAtAgainAndTheBytesStayTheSame)
{
    // Each size is run in both colour modes with the same seed, so both see the same pictures.
    for (auto [columns, rows] : {std::pair{160, 60}, {80, 24}, {300, 100}, {700, 250}, {7, 3}}) {
        for (bool true_colour : {true, false}) {
            SCOPED_TRACE(std::to_string(columns) + " x " + std::to_string(rows) + (true_colour ? " 24-bit" : " 256 colours"));
            const auto layout = pc::terminal::lay_out(columns, rows, 0, 0);
            pc::terminal::Downscaler downscaler;
            downscaler.resize(layout);
            pc::terminal::PictureEncoder encoder(true_colour);
            encoder.resize(layout);
            PlainEncoder plain(true_colour);
            plain.layout = layout;
            plain.forget();
            Screen screen;
            Changes changes(static_cast<unsigned>(columns * 7 + rows));
            for (int step = 0; step < 30; ++step) {
                // Step 0 leaves the screen blank, which checks the very first frame before
                // anything has moved.
                if (step > 0) changes.next(screen);
                const auto halves = plain_halves(screen, layout);
                // The downscaler is kept through all the steps while plain_halves starts afresh
                // each time, so a row wrongly kept from an earlier picture shows as a difference.
                // The check is fatal because the encoders below are compared using these halves.
                ASSERT_EQ(downscaler.run(screen.pixels.data()), halves) << "step " << step;
                // Steps 12 and 25 forget everything, steps 6, 13, 20 and 27 only the cursor;
                // within 30 steps the two do not meet. Both encoders are told alike and before
                // encoding, or their bytes would differ for that reason alone.
                if (step % 13 == 12) {
                    encoder.forget();
                    plain.forget();
                } else if (step % 7 == 6) {
                    encoder.lose_cursor();
                    plain.writer.forget();
                }
                std::string bytes, plain_bytes;
                // The answers are compared as well as the bytes: for a picture that did not change
                // both must say false and add nothing.
                EXPECT_EQ(encoder.encode(screen.picture(), bytes), plain.encode(screen, halves, plain_bytes)) << "step " << step;
                ASSERT_EQ(bytes, plain_bytes) << "step " << step;
            }
        }
    }
}

TEST(TerminalPicture, TheLayoutKeepsTheShapeAndMouseCellsMapToTheirPixels)
{
    const auto layout = pc::terminal::lay_out(160, 60, 0, 0);  // cells twice as tall as wide
    EXPECT_EQ(layout.width, 160);
    EXPECT_EQ(layout.height, 60);
    const auto wide = pc::terminal::lay_out(300, 60, 0, 0);
    // Sixty rows allow a picture of 160 columns whatever the terminal's width, and the 140 left
    // over are split, 70 on each side.
    EXPECT_EQ(wide.width, 160);
    EXPECT_EQ(wide.left, 70);
    // Mouse cells count from 1 and map to the middle of what they cover. A cell is 4 pixels wide
    // and 350 / 60, about 5.8, tall: cell 1 gives 0.5 * 4 = 2 and 0.5 * 5.8, cut to 2; cell (160,
    // 60) gives 159.5 * 4 = 638 and 347.
    EXPECT_EQ(pc::terminal::pixel_at(layout, 1, 1), (std::pair{2, 2}));
    EXPECT_EQ(pc::terminal::pixel_at(layout, 160, 60), (std::pair{638, 347}));
    EXPECT_EQ(pc::terminal::pixel_at(wide, 1, 1), (std::pair{0, 2})) << "left of the picture: clamped";
    EXPECT_TRUE(pc::terminal::lay_out(0, 0, 0, 0).empty());
}

// ---- the window's scaler

TEST(WindowScaler, PicturesKeepTheirShapeInAnyWindow)
{
    // Sharp pictures fill the window at four to three: 1600 x 960 leaves 320 columns, 160 on each
    // side. Integer ones take whole multiples of 640 x 350, which may differ across and down: 1920
    // x 1080 gives 2 and 3, so 1280 x 1050. A window of 300 x 200 is too small for one whole
    // multiple and gets the four to three picture after all, 267 x 200.
    struct Case {
        int w, h;
        bool integer;
        pc::window::Rect place;
    } cases[] = {
        {1280, 960, false, {0, 0, 1280, 960}},   {1600, 960, false, {160, 0, 1280, 960}},
        {1280, 1200, false, {0, 120, 1280, 960}}, {640, 480, false, {0, 0, 640, 480}},
        {1280, 1050, true, {0, 0, 1280, 1050}},   {1920, 1080, true, {320, 15, 1280, 1050}},
        {700, 400, true, {30, 25, 640, 350}},     {1920, 1016, true, {320, 158, 1280, 700}},     {300, 200, true, {16, 0, 267, 200}},
    };
    for (const auto& c : cases) {
        const auto r = pc::window::picture_place(c.w, c.h, c.integer);
        EXPECT_EQ((std::array{r.x, r.y, r.w, r.h}), (std::array{c.place.x, c.place.y, c.place.w, c.place.h}))
            << c.w << " x " << c.h << (c.integer ? " integer" : " sharp");
    }
}

TEST(WindowScaler, OnlyWhatChangedIsScaledAgain)
{
    constexpr int kW = 1280, kH = 960;
    // The fill value is none of the greys mapped below, so a pixel the first draw left out would
    // fail the comparison with mapped[0].
    std::vector<std::uint32_t> target(kW * kH, 0xdeadbeef);
    std::array<std::uint32_t, pc::kColours> mapped;
    for (int i = 0; i < pc::kColours; ++i) mapped[i] = 0x010101u * static_cast<std::uint32_t>(i * 16);
    pc::window::Scaler scaler(false);
    scaler.fit(kW, kH);
    Screen screen;
    // Nothing has been taken before, so the whole picture counts as changed. The region's bounds
    // are inclusive: the bottom is the last row, not one past it.
    const auto whole = scaler.take(screen.picture());
    EXPECT_EQ(whole.top, 0);
    EXPECT_EQ(whole.bottom, pc::kScreenHeight - 1);
    // The last argument is the length of a target row in bytes, four for each pixel.
    const auto all = scaler.draw(whole, mapped, target.data(), kW * 4);
    EXPECT_EQ((std::array{all.x, all.y, all.w, all.h}), (std::array{0, 0, kW, kH}));
    for (auto p : target) ASSERT_EQ(p, mapped[0]);

    screen.pixels[100 * pc::kScreenWidth + 320] = 15;
    const auto changed = scaler.take(screen.picture());
    EXPECT_EQ((std::array{changed.top, changed.bottom, changed.left, changed.right}), (std::array{100, 100, 320, 320}));
    const auto rect = scaler.draw(changed, mapped, target.data(), kW * 4);
    // The rectangle may be a little larger than the pixel itself: at 960 / 350, about 2.74 rows
    // each, screen row 100 reaches from 274.3 to 277.03 and so touches four real rows.
    EXPECT_LE(rect.w, 4);
    EXPECT_LE(rect.h, 4);
    int lit = 0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const bool inside = x >= rect.x && x < rect.x + rect.w && y >= rect.y && y < rect.y + rect.h;
            if (!inside) {
                ASSERT_EQ(target[y * kW + x], mapped[0]) << x << ", " << y;
            }
            // Counts only pixels of the full colour. Down the window just rows 275 and 276 lie
            // wholly inside the lit pixel, and across it is two columns wide, which makes four;
            // rows it covers in part are mixed with the colour beside it.
            lit += target[y * kW + x] == mapped[15];
        }
    EXPECT_EQ(lit, 4) << "one pixel is a 2 x 2 block at twice the size";
    // Taking a picture also records it, so the same one taken again has nothing left to draw.
    const auto none = scaler.take(screen.picture());
    EXPECT_TRUE(none.empty());
}

// The plain scaling: every real pixel of the picture mixed from its taps as first written,
// across and then down; outside the picture the target keeps `letterbox`.
std::uint32_t plain_blend(std::uint32_t a, std::uint32_t b, unsigned weight)
{
    // The weight is b's share in 256ths and must not exceed 256, or this subtraction wraps round.
    const unsigned keep = 256 - weight;
    // Mixes two channels in one multiplication. Each has 16 bits of room and a sum of at most 255
    // * 256 = 65280, so none carries into the next. A channel going from 0 to 240 at weight 128
    // gives 30720 >> 8 = 120. The other two are shifted down first, so their results land in the
    // right bytes without a shift back.
    const std::uint32_t rb = (((a & 0x00FF00FFu) * keep + (b & 0x00FF00FFu) * weight) >> 8) & 0x00FF00FFu;
    const std::uint32_t ag = (((a >> 8) & 0x00FF00FFu) * keep + ((b >> 8) & 0x00FF00FFu) * weight) & 0xFF00FF00u;
    return rb | ag;
}

std::vector<std::uint32_t> plain_scaling(const Screen& screen, const std::array<std::uint32_t, pc::kColours>& mapped, int w, int h,
                                         bool integer, std::uint32_t letterbox)
{
    const auto place = pc::window::picture_place(w, h, integer);
    const auto columns = pc::window::sharp_taps(pc::kScreenWidth, place.w);
    const auto rows = pc::window::sharp_taps(pc::kScreenHeight, place.h);
    // Holds the picture at its final width but still with the screen's rows. Each pass cuts off
    // fractions, so down first and then across could differ in the last bit; the order is part of
    // what is compared.
    std::vector<std::uint32_t> across(static_cast<std::size_t>(place.w) * pc::kScreenHeight);
    for (int y = 0; y < pc::kScreenHeight; ++y)
        for (int x = 0; x < place.w; ++x) {
            const auto& t = columns[x];
            const std::uint32_t a = mapped[screen.pixels[y * pc::kScreenWidth + t.first] & 15];
            const std::uint32_t b = mapped[screen.pixels[y * pc::kScreenWidth + t.second] & 15];
            // Equal colours would come out of the blend unchanged, as the two shares add up to
            // 256, so this only saves work.
            across[static_cast<std::size_t>(y) * place.w + x] = a == b ? a : plain_blend(a, b, t.weight);
        }
    std::vector<std::uint32_t> out(static_cast<std::size_t>(w) * h, letterbox);
    for (int y = 0; y < place.h; ++y)
        for (int x = 0; x < place.w; ++x) {
            const auto& t = rows[y];
            const std::uint32_t a = across[static_cast<std::size_t>(t.first) * place.w + x];
            const std::uint32_t b = across[static_cast<std::size_t>(t.second) * place.w + x];
            // The picture's own offset is added here, so whatever lies outside its rectangle keeps
            // the letterbox value it was filled with.
            out[static_cast<std::size_t>(place.y + y) * w + place.x + x] = a == b ? a : plain_blend(a, b, t.weight);
        }
    return out;
}

// Pictures changing in every way, scaled part by part as the window does it, against the
// whole picture scaled plainly after every change, in windows larger and smaller than the
// screen, sharp and integer; every pixel that changed lies in a rectangle sent on.
TEST(WindowScaler, ChangedPartsGiveWhatScalingTheWholePictureGives)
{
    struct Case {
        int w, h;
        bool integer;
    } cases[] = {{1600, 1200, false}, {1920, 1080, false}, {1280, 1050, true}, {1001, 777, false}, {300, 200, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h) + (c.integer ? " integer" : " sharp"));
        constexpr std::uint32_t kLetterbox = 0x5a5a5a5a;
        // Filled with the same value plain_scaling leaves around the picture, so a draw that
        // strays into the border is caught by the comparison of the whole window.
        std::vector<std::uint32_t> target(static_cast<std::size_t>(c.w) * c.h, kLetterbox);
        pc::window::Scaler scaler(c.integer);
        scaler.fit(c.w, c.h);
        Screen screen;
        Changes changes(static_cast<unsigned>(c.w));
        std::vector<std::uint8_t> before = screen.pixels;
        auto colours_before = screen.colours;
        for (int step = 0; step < 16; ++step) {
            if (step > 0) changes.next(screen);
            // Worked out again at each step, since a change may have altered one of the colours.
            std::array<std::uint32_t, pc::kColours> mapped;
            for (int i = 0; i < pc::kColours; ++i) {
                const auto colour = pc::terminal::true_colour(screen.colours[i]);
                mapped[i] = colour ^ static_cast<std::uint32_t>(i * 16 + 3) << 24;  // every byte differs between some colours
            }
            const auto region = scaler.take(screen.picture());
            const auto& parts = scaler.changed_parts();
            // Compares the colours themselves and not the kind of change, since a colour drawn at
            // random may equal the one it replaces, and then nothing has changed. A real change
            // must give one part covering the whole screen, even where no pixel differs.
            if (step == 0 || screen.colours != colours_before) {
                EXPECT_FALSE(region.empty());
                EXPECT_EQ(region.top, 0);
                EXPECT_EQ(region.right, pc::kScreenWidth - 1);
                ASSERT_EQ(parts.size(), 1u);
                EXPECT_EQ(parts[0].bottom, pc::kScreenHeight - 1);
            } else {
                // Finds the region from the two pictures alone, without the scaler's memory, so it
                // shows whether the scaler remembered the previous picture correctly.
                const auto plain = pc::window::changed_region(before.data(), screen.pixels.data());
                EXPECT_EQ((std::array{region.top, region.bottom, region.left, region.right}),
                          (std::array{plain.top, plain.bottom, plain.left, plain.right}));
                EXPECT_EQ(parts.empty(), plain.empty());
            }
            // Copied before the parts are drawn; without it there would be no telling which pixels
            // this step altered.
            const auto old = target;
            std::vector<pc::window::Rect> sent;
            // A rectangle without width covers no real pixel, so it is left out of what counts as
            // sent on.
            for (const auto& part : parts)
                if (const auto rect = scaler.draw(part, mapped, target.data(), c.w * 4); rect.w > 0) sent.push_back(rect);
            const auto expected = plain_scaling(screen, mapped, c.w, c.h, c.integer, kLetterbox);
            // Marks each pixel of the window once, however many rectangles cover it, so
            // overlapping parts do no harm to the check.
            std::vector<bool> in_sent(target.size());
            for (const auto& r : sent)
                for (int y = r.y; y < r.y + r.h; ++y)
                    for (int x = r.x; x < r.x + r.w; ++x) in_sent[static_cast<std::size_t>(y) * c.w + x] = true;
            for (int y = 0; y < c.h; ++y)
                for (int x = 0; x < c.w; ++x) {
                    const std::size_t at = static_cast<std::size_t>(y) * c.w + x;
                    // The target is kept through all the steps, so this also finds a pixel that
                    // should have been drawn again and still shows an earlier picture.
                    ASSERT_EQ(target[at], expected[at]) << "step " << step << ": pixel " << x << ", " << y;
                    // Goes one way only: a changed pixel must lie in a rectangle sent on, but a
                    // rectangle may also hold pixels that stayed the same.
                    ASSERT_TRUE(target[at] == old[at] || in_sent[at]) << "step " << step << ": pixel " << x << ", " << y << " changed outside what was sent";
                }
            // Moved on only after the checks, which need the picture of the step before.
            before = screen.pixels;
            colours_before = screen.colours;
        }
    }
}

}  // namespace
