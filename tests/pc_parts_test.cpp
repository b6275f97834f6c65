// The emulated PC's parts on their own: the refresh clock, drawing, the palette, the mouse
// driver, the video BIOS, the keyboard, the host keys and the input script parser.
#include <sys/stat.h>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include <cstdio>
#include <chrono>
#include <fstream>
#include <thread>

#include "dos_calls.h"
#include "frame_files.h"
#include "graphics_calls.h"
#include "host_keys.h"
#include "input_script.h"
#include "keyboard.h"
#include "mouse_driver.h"
#include "pages.h"
#include "palette.h"

namespace {

// Refresh n falls at n * 1000000 / 70 microseconds, rounded down: 14285, 28571, 42857. A time that
// is itself a refresh gives the next one, so 14285 gives 28571.
TEST(Refresh, ShowingWaitsForTheFirstRefreshStrictlyAfterNow)
{
    struct Case {
        pc::Micros now, next;
    } cases[] = {{0, 14285}, {14284, 14285}, {14285, 28571}, {28570, 28571}, {28571, 42857},
                 {999999, 1000000}, {1000000, 1014285}};
    for (const auto& c : cases) EXPECT_EQ(pc::next_refresh_after(c.now), c.next) << c.now;
    // Each time comes from the refresh number, not from adding up rounded periods: 70 * 14285
    // would give 999950 and drift away from the full second.
    EXPECT_EQ(pc::refresh_time(70), 1000000);
}

// A line lights one pixel for each step along its longer axis, plus the starting one: from 0,0 to
// 10,3 that is 10 + 1 = 11 pixels.
TEST(Drawing, LinesDrawBothEndPointsInEveryDirection)
{
    struct Case {
        int x0, y0, x1, y1, pixels;
    } cases[] = {{5, 5, 5, 5, 1}, {0, 0, 9, 0, 10}, {9, 3, 0, 3, 10}, {2, 2, 2, 12, 11},
                 {0, 0, 7, 7, 8}, {7, 0, 0, 7, 8}, {0, 0, 10, 3, 11}, {3, 10, 0, 0, 11}};
    for (const auto& c : cases) {
        // Fresh pages for each case, so that the count below sees this line alone.
        pc::Pages pages;
        pages.line(0, c.x0, c.y0, c.x1, c.y1, 15);
        EXPECT_EQ(pages.get(0, c.x0, c.y0), 15) << c.x0 << "," << c.y0;
        EXPECT_EQ(pages.get(0, c.x1, c.y1), 15) << c.x1 << "," << c.y1;
        int lit = 0;
        // Counts the whole page and not just the line's surroundings, so a stray pixel anywhere,
        // or a gap in the line, changes the total.
        for (int i = 0; i < pc::Pages::kPixels; ++i) lit += pages.page(0)[i] != 0;
        EXPECT_EQ(lit, c.pixels) << c.x0 << "," << c.y0 << " to " << c.x1 << "," << c.y1;
        EXPECT_EQ(pages.get(1, c.x0, c.y0), 0) << "the other page is untouched";
    }
}

// A coordinate outside 640 x 350 is dropped by put and reads as 0 from get; neither may wrap round
// to a pixel on the screen.
TEST(Drawing, PointsOffTheScreenReadZeroAndAreNotWritten)
{
    pc::Pages pages;
    // The first four points lie just past each edge. The last two would become 5,5 if the
    // coordinates were cut to 16 bits, so they must be compared at full width.
    for (auto [x, y] : {std::pair{-1, 0}, {640, 0}, {0, -1}, {0, 350}, {65536 + 5, 5}, {5, -65536 + 5}}) {
        pages.put(0, x, y, 9);
        EXPECT_EQ(pages.get(0, x, y), 0);
    }
    // get gives 0 for these points whatever put did, so the page itself is searched for a pixel
    // written in the wrong place.
    for (int i = 0; i < pc::Pages::kPixels; ++i) ASSERT_EQ(pages.page(0)[i], 0);
    // A line with one end outside is still drawn from where it enters the screen; it is not
    // dropped as a whole.
    pages.line(0, -20, 10, 20, 10, 7);  // clipped at the left edge
    EXPECT_EQ(pages.get(0, 0, 10), 7);
    EXPECT_EQ(pages.get(0, 20, 10), 7);
}

// The fill replaces every colour except the border's, starting at the seed and going only up,
// down, left and right.
TEST(Drawing, FloodFillStaysInsideItsBorderAndPassesNoDiagonalGap)
{
    pc::Pages pages;
    // A diamond of border pixels: its sides touch only at corners, which a 4-connected
    // fill cannot pass.
    for (int i = 0; i <= 10; ++i) {
        // Four sides at once: the corners are 20,10 at the top, 30,20 and 10,20 at the sides and
        // 20,30 at the bottom.
        pages.put(0, 20 + i, 10 + i, 14);
        pages.put(0, 20 - i, 10 + i, 14);
        pages.put(0, 20 + i, 30 - i, 14);
        pages.put(0, 20 - i, 30 - i, 14);
    }
    pages.put(0, 20, 20, 3);  // a pixel of another colour inside is filled over
    // The arguments after the seed are the border colour, 14, and then the fill colour, 5.
    pages.flood_fill(0, 20, 15, 14, 5);
    EXPECT_EQ(pages.get(0, 20, 20), 5);
    EXPECT_EQ(pages.get(0, 20, 11), 5);
    EXPECT_EQ(pages.get(0, 20, 10), 14);
    // The last three points are outside: a far corner of the screen, and the pixels just beyond
    // the diamond's lower and right corners, which a diagonal step would reach first.
    EXPECT_EQ(pages.get(0, 0, 0), 0);
    EXPECT_EQ(pages.get(0, 20, 31), 0);
    EXPECT_EQ(pages.get(0, 31, 20), 0);
}

// With fill and border colours the same, each painted pixel becomes border at once. The fill must
// still reach the whole page and not be stopped by its own paint.
TEST(Drawing, FloodFillWithTheBorderColourFillsTheOpenScreen)
{
    pc::Pages pages;
    pages.flood_fill(0, 100, 100, 14, 14);
    for (int i = 0; i < pc::Pages::kPixels; ++i) ASSERT_EQ(pages.page(0)[i], 14);
    pages.flood_fill(0, 5, 5, 14, 3);  // seed on the border: nothing
    EXPECT_EQ(pages.get(0, 5, 5), 14);
}

// A colour index is looked up in two steps: its entry names a register, and the register holds the
// colour in six bits a channel. Index 6 names register 20, which holds 42, 21, 0.
TEST(Palette, StartsWithTheSixteenVgaColours)
{
    const pc::Palette palette;
    const auto shown = palette.shown_colours();
    EXPECT_EQ(shown[0], (pc::Rgb6{0, 0, 0}));
    EXPECT_EQ(shown[1], (pc::Rgb6{0, 0, 42}));
    EXPECT_EQ(shown[6], (pc::Rgb6{42, 21, 0}));
    EXPECT_EQ(shown[7], (pc::Rgb6{42, 42, 42}));
    EXPECT_EQ(shown[8], (pc::Rgb6{21, 21, 21}));
    EXPECT_EQ(shown[12], (pc::Rgb6{63, 21, 21}));
    EXPECT_EQ(shown[14], (pc::Rgb6{63, 63, 21}));
    EXPECT_EQ(shown[15], (pc::Rgb6{63, 63, 63}));
    EXPECT_EQ(palette.entry(6), 20);
    EXPECT_EQ(palette.entry(15), 63);
    // Six bits become eight by value * 255 / 63, rounded to the nearest: 42 * 255 / 63 = 170. A
    // plain shift by two would make full white 252.
    EXPECT_EQ(pc::to_8_bits(63), 255);
    EXPECT_EQ(pc::to_8_bits(42), 170);
    EXPECT_EQ(pc::to_8_bits(21), 85);
    EXPECT_EQ(pc::to_8_bits(1), 4);  // 4.05 rounds down
    EXPECT_EQ(pc::to_8_bits(60), 243);  // 242.86 rounds up
}

// Index 15 names register 63, so writing register 63 recolours it and writing register 15 does
// not. Mixing up index and register number would pass for index 0 but fail here.
TEST(Palette, RegistersChangeTheColourOfEveryIndexNamingThem)
{
    pc::Palette palette;
    palette.set_register(63, 60, 0, 0);
    EXPECT_EQ(palette.shown(15), (pc::Rgb6{60, 0, 0}));
    palette.set_register(15, 1, 2, 3);  // register 15 is not named by any entry
    EXPECT_EQ(palette.shown(15), (pc::Rgb6{60, 0, 0}));
    palette.set_register(300, 1, 1, 1);  // no such register
    // 64 + 5 = 69 keeps its low six bits, 69 - 64 = 5; it is not clamped to 63.
    palette.set_register(0, 64 + 5, 0, 0);  // six bits are kept
    EXPECT_EQ(palette.shown(0), (pc::Rgb6{5, 0, 0}));
}

// Positions from the host and from the program go through one clamp to 0..639 and 0..349, and both
// write the same position, so a read gives whichever came last.
TEST(MouseDriver, ClampsToItsRangeAndTheLastOfMoveOrPlaceWins)
{
    pc::MouseDriver driver(true);
    REGS regs{};
    // Function 3 answers with the position in cx and dx and the buttons in bx. It works on the
    // shared regs, so after a read the caller can still look at bx.
    auto read = [&] {
        regs.x.ax = 3;
        driver.interrupt(regs);
        return std::pair<int, int>{regs.x.cx, regs.x.dx};
    };
    // Function 0 asks whether a driver is there; 0xFFFF in ax is the yes.
    regs.x.ax = 0;
    driver.interrupt(regs);
    EXPECT_EQ(regs.x.ax, 0xFFFF);
    driver.pointer_moved(-50, 1000);
    EXPECT_EQ(read(), (std::pair{0, 349}));
    driver.pointer_moved(700, 100);
    EXPECT_EQ(read(), (std::pair{639, 100}));
    regs.x.ax = 4;
    regs.x.cx = 20;
    // The register holds 65533, which the driver has to take as the signed -3. It then clamps to
    // 0; read as unsigned it would clamp to 349.
    regs.x.dx = static_cast<std::uint16_t>(-3);
    driver.interrupt(regs);
    EXPECT_EQ(read(), (std::pair{20, 0}));
    driver.pointer_moved(30, 40);
    // 5 is a mask with bits 0 and 2 set, and it reaches bx unchanged.
    driver.buttons_changed(5);
    EXPECT_EQ(read(), (std::pair{30, 40}));
    EXPECT_EQ(regs.x.bx, 5);
}

// With no driver the registers come back as they went in. Function 0 thus leaves 0 in ax, which is
// how a program learns that there is no mouse.
TEST(MouseDriver, WithoutADriverNothingAnswers)
{
    pc::MouseDriver driver(false);
    REGS regs{};
    regs.x.cx = 7;
    for (std::uint16_t function : {0, 1, 2, 3, 4}) {
        regs.x.ax = function;
        driver.interrupt(regs);
        EXPECT_EQ(regs.x.ax, function);
        EXPECT_EQ(regs.x.cx, 7);
    }
}

// Both views share the same bytes, with the low half first: 0x1234 in ax is 0x34 in al and 0x12 in
// ah.
TEST(Registers, ByteViewIsTheWordViewsHalves)
{
    REGS regs{};
    regs.x.ax = 0x1234;
    regs.x.bx = 0xABCD;
    EXPECT_EQ(regs.h.al, 0x34);
    EXPECT_EQ(regs.h.ah, 0x12);
    EXPECT_EQ(regs.h.bl, 0xCD);
    EXPECT_EQ(regs.h.bh, 0xAB);
    regs.h.dh = 0x7F;
    // dl was zeroed with the rest of regs, so writing dh alone gives 0x7F00.
    EXPECT_EQ(regs.x.dx, 0x7F00);
}

// The graphics calls and the BIOS interrupt act on one shared state: a page chosen with
// setvisualpage is the one interrupt 0x10 reports, and a mode set by interrupt changes what is
// reported next.
TEST(VideoBios, ReportsTheShownPageAndSetsModes)
{
    std::int16_t driver = 9, mode = 1;
    initgraph(&driver, &mode, "");
    REGS regs{};
    // Function 0x0F puts the shown page in bh and the mode in al. The lambda returns the page and
    // leaves the mode in regs for the checks that follow it.
    auto page = [&] {
        regs.h.ah = 0x0F;
        int86(0x10, &regs, &regs);
        return regs.h.bh;
    };
    EXPECT_EQ(page(), 0);
    EXPECT_EQ(regs.h.al, 0x10);
    setvisualpage(1);
    EXPECT_EQ(page(), 1);
    setvisualpage(7);  // no such page: nothing changes
    EXPECT_EQ(page(), 1);
    regs.h.ah = 0x00;
    // The top bit is not part of the mode number, so 0x83 sets mode 3, and 3 is what reads back.
    // Setting a mode also returns the shown page from 1 to 0.
    regs.h.al = 0x83;
    int86(0x10, &regs, &regs);
    EXPECT_EQ(page(), 0);
    EXPECT_EQ(regs.h.al, 3);

    REGS before{};
    before.x.ax = 0x4242;
    before.x.cx = 9;
    REGS after = before;
    // int86 returns ax as it stands after the call, here the untouched 0x4242.
    EXPECT_EQ(int86(0x21, &after, &after), 0x4242);  // nobody answers other interrupts
    EXPECT_EQ(after.x.cx, 9);
    after.h.ah = 0x55;  // nor unknown BIOS functions
    after.x.bx = 0x1111;
    int86(0x10, &after, &after);
    EXPECT_EQ(after.x.bx, 0x1111);
}

// Codes leave in the order the keys were pressed, and a key without a character takes two of them:
// up is 0 and then 72, on two separate takes.
TEST(Keyboard, KeysWaitInOrderAndAfterTheEndOneIsAlwaysWaiting)
{
    pc::Keyboard keyboard;
    EXPECT_FALSE(keyboard.waiting());
    keyboard.press(pc::typed('a'));
    keyboard.press(pc::pressed(pc::Key::up));
    keyboard.press(pc::pressed(pc::Key::pause));  // gives nothing
    // Ending does not discard what is queued: the keys already pressed come first, and after them
    // each take gives 27, the code of escape, so a program waiting for a key never hangs.
    keyboard.end();
    EXPECT_EQ(keyboard.take(), 'a');
    EXPECT_EQ(keyboard.take(), 0);
    EXPECT_EQ(keyboard.take(), 72);
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(keyboard.waiting());
        EXPECT_EQ(keyboard.take(), 27);
    }
}

TEST(Keyboard, EveryKeyGivesWhatTheConsoleGave)
{
    using pc::Key;
    // Characters give their code page 437 byte, or '?' where it has none, as for the euro sign.
    // Ctrl with a letter or backslash keeps the low five bits, so 'Z' is 90 - 64 = 26, while ctrl
    // with '1' stays 49. Other keys give 0 and a second code.
    struct Case {
        pc::KeyEvent key;
        // An empty list means that the key gives the program nothing at all.
        std::vector<int> codes;
    } cases[] = {
        {pc::typed('a'), {97}},
        {pc::typed('Z', pc::kShift), {90}},
        {pc::typed('c', pc::kCtrl), {3}},
        {pc::typed('Z', pc::kCtrl | pc::kShift), {26}},
        {pc::typed('\\', pc::kCtrl), {28}},
        {pc::typed('1', pc::kCtrl), {49}},
        {pc::typed('x', pc::kAlt), {120}},
        {pc::typed(U'é'), {130}},
        {pc::typed(U'░'), {176}},
        {pc::typed(U'\u00A0'), {255}},
        {pc::typed(U'€'), {'?'}},
        {pc::typed(0), {}},
        {pc::pressed(Key::escape), {27}},
        {pc::pressed(Key::enter, pc::kAlt), {13}},
        {pc::pressed(Key::backspace), {8}},
        {pc::pressed(Key::tab), {9}},
        {pc::pressed(Key::tab, pc::kShift), {0, 15}},
        {pc::pressed(Key::f1), {0, 59}},
        {pc::pressed(Key::f10, pc::kCtrl), {0, 68}},
        {pc::pressed(Key::f11), {0, 133}},
        {pc::pressed(Key::f12), {0, 134}},
        {pc::pressed(Key::home), {0, 71}},
        {pc::pressed(Key::up), {0, 72}},
        {pc::pressed(Key::page_up), {0, 73}},
        {pc::pressed(Key::left), {0, 75}},
        {pc::pressed(Key::right), {0, 77}},
        {pc::pressed(Key::end), {0, 79}},
        {pc::pressed(Key::down), {0, 80}},
        {pc::pressed(Key::page_down), {0, 81}},
        {pc::pressed(Key::insert), {0, 82}},
        {pc::pressed(Key::del), {0, 83}},
        {pc::pressed(Key::pause), {}},
    };
    for (const auto& c : cases) {
        const pc::ConsoleCodes codes = pc::console_codes(c.key);
        // Only the first count bytes belong to the key, so the comparison takes exactly those.
        EXPECT_EQ(std::vector<int>(codes.bytes, codes.bytes + codes.count), c.codes)
            << "key " << static_cast<int>(c.key.key) << " character " << static_cast<unsigned>(c.key.character);
    }
}

// A host key is taken by the emulator; any other goes on to the program. Modifiers a table entry
// does not ask for are ignored, so shift+f11 still counts, but the ones it asks for must be held:
// enter alone is no host key.
TEST(HostKeys, TheTableDecidesAndEveryOtherKeyIsTheToys)
{
    using pc::HostAction;
    using pc::Key;
    struct Case {
        pc::KeyEvent key;
        // No value means that the key is not the host's.
        std::optional<HostAction> action;
    } cases[] = {
        {pc::pressed(Key::f11), HostAction::fullscreen},
        {pc::pressed(Key::f11, pc::kShift), HostAction::fullscreen},
        {pc::pressed(Key::enter, pc::kAlt), HostAction::fullscreen},
        {pc::pressed(Key::enter, pc::kAlt | pc::kCtrl), HostAction::fullscreen},
        {pc::pressed(Key::f12), HostAction::screenshot},
        {pc::pressed(Key::f9), HostAction::record},
        {pc::pressed(Key::pause), HostAction::pause},
        {pc::pressed(Key::f8), HostAction::pause},
        {pc::pressed(Key::f5), HostAction::start_over},
        {pc::pressed(Key::enter), std::nullopt},
        {pc::pressed(Key::f1), std::nullopt},
        {pc::pressed(Key::f10), std::nullopt},
        {pc::typed('f'), std::nullopt},
        {pc::typed('q', pc::kAlt), std::nullopt},
        {pc::pressed(Key::escape, pc::kAlt), std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(pc::host_action(c.key), c.action) << static_cast<int>(c.key.key);
    // Looks up each table entry by its own key and modifiers, so an entry hidden behind an earlier
    // one that also matches, but with another action, is noticed.
    for (const pc::HostKey& host : pc::host_keys()) EXPECT_EQ(pc::host_action(pc::pressed(host.key, host.modifiers)), host.action);
}

using Kind = pc::ScriptEvent::Kind;

pc::ScriptEvent mouse_at(pc::Micros t, int x, int y, int buttons = 0)
{
    pc::ScriptEvent e;
    e.time = t;
    e.kind = Kind::mouse;
    e.x = x;
    e.y = y;
    e.buttons = buttons;
    return e;
}
pc::ScriptEvent key_at(pc::Micros t, pc::KeyEvent key)
{
    pc::ScriptEvent e;
    e.time = t;
    e.kind = Kind::key;
    e.key = key;
    return e;
}
// The kind is left at its default, which is the end of the script.
pc::ScriptEvent end_at(pc::Micros t)
{
    pc::ScriptEvent e;
    e.time = t;
    return e;
}

// Times are milliseconds with up to three decimals and become whole microseconds: 12.5 gives
// 12500. A key line without a key means space, and a script without an end line closes at its last
// event's time, here 200000.
TEST(InputScript, ReadsEveryFormAndEndsAtTheLastLine)
{
    const std::string text =
        "# a drag\n"
        "\n"
        "0 mouse 20 20\n"
        "  12.5 mouse -7 2147483647 5\r\n"
        "12.5 key\n"
        "100.125 key x\n"
        "100.125   key esc\n"
        "200 key enter\n"
        "200 key space\n"
        "200 mouse +3 -2147483648 0\n";
    const auto parsed = pc::parse_script(text, "drag.txt");
    ASSERT_TRUE(std::holds_alternative<std::vector<pc::ScriptEvent>>(parsed)) << std::get<std::string>(parsed);
    // The list ends with an event the text does not spell out. The lowest 32-bit number is written
    // as -2147483647 - 1 because 2147483648 by itself does not fit an int.
    const std::vector<pc::ScriptEvent> expected{mouse_at(0, 20, 20),
                                                mouse_at(12500, -7, 2147483647, 5),
                                                key_at(12500, pc::typed(' ')),
                                                key_at(100125, pc::typed('x')),
                                                key_at(100125, pc::pressed(pc::Key::escape)),
                                                key_at(200000, pc::pressed(pc::Key::enter)),
                                                key_at(200000, pc::typed(' ')),
                                                mouse_at(200000, 3, -2147483647 - 1),
                                                end_at(200000)};
    EXPECT_EQ(std::get<std::vector<pc::ScriptEvent>>(parsed), expected);
    // An empty script is valid and closes at time 0.
    EXPECT_EQ(std::get<std::vector<pc::ScriptEvent>>(pc::parse_script("", "e")), std::vector{end_at(0)});
    EXPECT_EQ(std::get<std::vector<pc::ScriptEvent>>(pc::parse_script("5 key q\n9.9 end\n", "e")),
              (std::vector{key_at(5000, pc::typed('q')), end_at(9900)}));
}

// Goes both ways: the name is parsed to the key, and the key is turned back into exactly that
// name. Modifiers are written in the order ctrl, alt, shift, and a lone "+" is the character
// although plus also joins modifiers.
TEST(InputScript, KeysWithoutACharacterHaveNamesThatReadBackAsTheSameKey)
{
    using pc::Key;
    struct Case {
        const char* name;
        pc::KeyEvent key;
    } cases[] = {
        {"f5", pc::pressed(Key::f5)},
        {"pageup", pc::pressed(Key::page_up)},
        {"shift+tab", pc::pressed(Key::tab, pc::kShift)},
        {"ctrl+c", pc::typed('c', pc::kCtrl)},
        {"ctrl+alt+delete", pc::pressed(Key::del, pc::kCtrl | pc::kAlt)},
        {"alt+enter", pc::pressed(Key::enter, pc::kAlt)},
        {"\xc3\xa9", pc::typed(U'é')},
        {"+", pc::typed('+')},
        {"alt+space", pc::typed(' ', pc::kAlt)},
        {"pause", pc::pressed(Key::pause)},
    };
    for (const auto& c : cases) {
        const auto parsed = pc::parse_script(std::string("1 key ") + c.name + "\n", "k");
        ASSERT_TRUE(std::holds_alternative<std::vector<pc::ScriptEvent>>(parsed)) << std::get<std::string>(parsed);
        // The script has one key line, so the key is event 0 and the closing event follows it.
        EXPECT_EQ(std::get<std::vector<pc::ScriptEvent>>(parsed)[0].key, c.key) << c.name;
        EXPECT_EQ(pc::script_key_name(c.key), c.name);
    }
    EXPECT_EQ(pc::script_key_name(pc::typed(7)), std::nullopt) << "a control character has no name";
}

// Parsing stops at the first bad line and gives a message instead of events. Blank lines and
// comments count towards the line number, and the length limit holds for comments too.
TEST(InputScript, RefusesBadLinesNamingFileLineAndWhatWasExpected)
{
    struct Case {
        std::string text;
        // The beginning of the expected message; the rest may follow it.
        std::string message;
    } cases[] = {
        {"0 mouse 1\n", "s.txt:1: expected '<ms> mouse <x> <y> [<buttons>]'"},
        {"# c\n0 mouse 1 2 3 4\n", "s.txt:2: expected '<ms> mouse <x> <y> [<buttons>]'"},
        {"0 mouse 1 y\n", "s.txt:1: expected whole-number mouse coordinates"},
        {"0 mouse 2147483648 0\n", "s.txt:1: expected whole-number mouse coordinates"},
        {"0 mouse 1.5 0\n", "s.txt:1: expected whole-number mouse coordinates"},
        {"0 mouse 1 1 8\n", "s.txt:1: expected a button mask 0..7"},
        {"0 key shift\n", "s.txt:1: expected a key: one printable character, esc, enter or space"},
        {"0 key a b\n", "s.txt:1: expected '<ms> key [<key>]'"},
        {"0 key ctrl+\n", "s.txt:1: expected a key: one printable character"},
        {"0 key ab\n", "s.txt:1: expected a key: one printable character"},
        {"0 key f13\n", "s.txt:1: expected a key: one printable character"},
        {"0 end now\n", "s.txt:1: expected nothing after 'end'"},
        {"0 jump\n", "s.txt:1: expected '<ms> mouse"},
        {"0\n", "s.txt:1: expected an event after the time"},
        {"-5 key\n", "s.txt:1: expected a time in milliseconds"},
        {"1.2345 key\n", "s.txt:1: expected a time in milliseconds"},
        {"1e3 key\n", "s.txt:1: expected a time in milliseconds"},
        {"mouse 1 2\n", "s.txt:1: expected a time in milliseconds"},
        {"10 key\n9.999 key\n", "s.txt:2: expected a time no earlier than the line before"},
        {"10 end\n\n20 key\n", "s.txt:3: expected no line after 'end'"},
        // Limits: a line's length and the latest time.
        {"0 key " + std::string(5000, 'x') + "\n", "s.txt:1: expected a line of at most 4096 bytes"},
        {"0 key\n# " + std::string(4095, '#') + "\r\n", "s.txt:2: expected a line of at most 4096 bytes"},
        {"1 key\n" + std::string(100000, ' '), "s.txt:2: expected a line of at most 4096 bytes"},
        {"86400000.001 key\n", "s.txt:1: expected a time of at most 86400000 ms (a day), got '86400000.001'"},
        {"999999999999.999 end\n", "s.txt:1: expected a time of at most 86400000 ms (a day), got '999999999999.999'"},
        {"99999999999999999999999999999 end\n", "s.txt:1: expected a time of at most 86400000 ms"},
        // What the messages quote: a short excerpt, control bytes and broken UTF-8 escaped.
        {"0 key \x1b[2J\x01\n", "s.txt:1: expected a key: one printable character, esc, enter or space, or a key's name such as f1, up or pagedown, after ctrl+, alt+ or shift+ if held, got '\\x1b[2J\\x01'"},
        {"0 mouse \xff\xc3 \xc3\xa9\n", "s.txt:1: expected whole-number mouse coordinates that fit in 32 bits, got '\\xff\\xc3 \xc3\xa9'"},
        {"0 " + std::string(3000, 'z') + "\n",
         "s.txt:1: expected '<ms> mouse <x> <y> [<buttons>]', '<ms> key [<key>]' or '<ms> end', got "
         "'" + std::string(40, 'z') + "'... (3000 bytes)"},
        {std::string("0 key\n5 key \0\n", 14), "s.txt:2: expected a key: one printable character, esc, enter or space, or a key's name such as f1, up or pagedown, after ctrl+, alt+ or shift+ if held, got '\\x00'"},
    };
    for (const auto& c : cases) {
        const auto parsed = pc::parse_script(c.text, "s.txt");
        // The excerpt keeps a failing case of 100000 bytes from flooding the test's output.
        ASSERT_TRUE(std::holds_alternative<std::string>(parsed)) << c.text.substr(0, 80);
        const std::string& message = std::get<std::string>(parsed);
        EXPECT_EQ(message.rfind(c.message, 0), 0u) << message;
        // However long the script's line is, the message stays short, because it quotes only an
        // excerpt of it.
        EXPECT_LT(message.size(), 200u) << message;
        // The length 5 is given because the last character looked for is a zero byte, at which the
        // string would otherwise end. None of these may reach a terminal unescaped.
        EXPECT_EQ(message.find_first_of(std::string("\n\r\x1b\x01\0", 5)), std::string::npos) << message;
    }
}

// Each limit belongs to the allowed side. The first line is 7 + 4089 = 4096 bytes; the comment is
// 2 + 4094 = 4096, its line ending not counted; and the last line needs no newline.
TEST(InputScript, AcceptsTheLimitsThemselves)
{
    const std::string longest = "0 key x" + std::string(4096 - 7, ' ');
    ASSERT_EQ(longest.size(), pc::kMaxScriptLineBytes);
    const auto parsed = pc::parse_script(longest + "\n" + "# " + std::string(4094, '#') + "\r\n86400000 end", "s.txt");
    ASSERT_TRUE(std::holds_alternative<std::vector<pc::ScriptEvent>>(parsed)) << std::get<std::string>(parsed);
    EXPECT_EQ(std::get<std::vector<pc::ScriptEvent>>(parsed), (std::vector{key_at(0, pc::typed('x')), end_at(pc::kMaxScriptTime)}));
    // 86400000 milliseconds times 1000, in microseconds.
    EXPECT_EQ(pc::kMaxScriptTime, 86400000000);
}

// Records what a script hands on, as events again.
struct RecordingSink final : pc::InputSink {
    std::vector<pc::ScriptEvent> events;
    // The calls carry no time, so the test sets this before each delivery.
    pc::Micros now = 0;
    void mouse_moved(int x, int y) override { events.push_back(mouse_at(now, x, y)); }
    // Amends the event mouse_moved has just added, so a move has to come before its buttons; on an
    // empty list there would be nothing to amend.
    void buttons_changed(int mask) override { events.back().buttons = mask; }
    void key_pressed(const pc::KeyEvent& key) override
    {
        events.push_back(key_at(now, key));
    }
    void closed() override { events.push_back(end_at(now)); }
};

// Replaces a file of the same name, which the tests of changed scripts rely on. Binary mode keeps
// "\r\n" as written, and the stream is closed before the path is returned.
std::string write_file(const std::string& name, const std::string& text)
{
    const std::string path = ::testing::TempDir() + "/" + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

// The file is read again as it is played, in pieces that split lines anywhere: what it
// hands on, and when, is what the whole text parses to.
TEST(InputScript, AFileIsPlayedAsItsTextParses)
{
    std::string text = "# a long drag\n\n";
    // Three moves a millisecond, at .0, .1 and .2, so the times never go back: n = 7 is at 2.1.
    // Line endings alternate, each fifth line has buttons, and each thousandth is followed by a
    // key at the same time.
    for (int n = 0; n < 20000; ++n)
        text += std::to_string(n / 3) + "." + std::to_string(n % 3) + " mouse " + std::to_string(n * 7 % 900 - 100) + " " +
                std::to_string(n % 400) + (n % 5 ? "\r\n" : " 3\n") + (n % 1000 == 999 ? std::to_string(n / 3) + "." + std::to_string(n % 3) + " key q\n" : "");
    // One run closes at the last event's time, the other at an explicit end with a comment and a
    // blank line after it.
    for (const std::string& ending : {std::string(""), std::string("6666.5 key\n7000 end\n# after the end\n\n")}) {
        const auto expected = pc::parse_script(text + ending, "drag.txt");
        ASSERT_TRUE(std::holds_alternative<std::vector<pc::ScriptEvent>>(expected)) << std::get<std::string>(expected);
        auto opened = pc::InputScript::open(write_file("drag.txt", text + ending));
        ASSERT_TRUE(std::holds_alternative<pc::InputScript>(opened)) << std::get<std::string>(opened);
        auto& script = std::get<pc::InputScript>(opened);
        RecordingSink sink;
        // Delivering up to exactly the next event's time makes sink.now the time of everything
        // handed on in that round. After the closing event there is no next time, and the loop
        // ends.
        while (const auto next = script.next_time()) {
            sink.now = *next;
            script.deliver_until(*next, sink);
        }
        EXPECT_EQ(sink.events, std::get<std::vector<pc::ScriptEvent>>(expected));
    }
}

// The kind of file is checked before reading: opening a pipe without a writer would wait for one,
// and /dev/zero never ends. Either would hang the start.
TEST(InputScript, RefusesFilesThatAreNoScriptsWithoutWaitingForThem)
{
    const std::string fifo = ::testing::TempDir() + "/no-writer.fifo";
    // A pipe left by an earlier run would make mkfifo fail.
    std::remove(fifo.c_str());
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        std::string path, message;
    } cases[] = {
        {"/dev/zero", "TRAMOL_INPUT: cannot read the input script '/dev/zero': it is not a regular file"},
        {fifo, "TRAMOL_INPUT: cannot read the input script '" + fifo + "': it is not a regular file"},
        {"/", "TRAMOL_INPUT: cannot read the input script '/': it is a directory"},
        {"/nonexistent/s.txt", "TRAMOL_INPUT: cannot read the input script '/nonexistent/s.txt': No such file or directory"},
        {write_file("bad.txt", "0 key\n\n5 mouse 1\n"), "TRAMOL_INPUT: " + ::testing::TempDir() + "/bad.txt:3: expected '<ms> mouse"},
    };
    for (const auto& c : cases) {
        const auto opened = pc::InputScript::open(c.path);
        ASSERT_TRUE(std::holds_alternative<std::string>(opened)) << c.path;
        EXPECT_EQ(std::get<std::string>(opened).rfind(c.message, 0), 0u) << std::get<std::string>(opened);
    }
    std::remove(fifo.c_str());
}

// Checked at start-up, then changed before it was played to the end: the run cannot go on
// as the script said.
TEST(InputScriptDeathTest, AFileChangedWhilePlayedEndsTheRun)
{
    std::string comments;  // more than the reader holds at once
    // 2000 lines of 103 bytes put about 206000 bytes between the first event and the line that
    // changes.
    for (int n = 0; n < 2000; ++n) comments += "# " + std::string(100, '-') + "\n";
    const std::string path = write_file("changing.txt", "0 key\n" + comments + "10 key\n20 end\n");
    auto opened = pc::InputScript::open(path);
    ASSERT_TRUE(std::holds_alternative<pc::InputScript>(opened));
    // One event line and 2000 comments come before it, so the changed line is number 2002, as the
    // expected message says.
    write_file("changing.txt", "0 key\n" + comments + "10 jump\n20 end\n");
    RecordingSink sink;
    // The statement runs in a child process, which has to exit with 1 and print the message. 30000
    // microseconds is past the end at 20 ms, so playing reaches the changed line.
    EXPECT_EXIT(std::get<pc::InputScript>(opened).deliver_until(30000, sink), ::testing::ExitedWithCode(1),
                "the input script '.*changing.txt' changed while it was played: .*changing.txt:2002: expected");
}

// Changed to another valid script of the same size, it ends the run too.
TEST(InputScriptDeathTest, AValidChangeOfTheSameSizeEndsTheRun)
{
    // Only one letter will differ, so neither the size nor the parser can tell the two scripts
    // apart.
    const std::string path = write_file("same-size.txt", "0 key\n10 key a\n20 end\n");
    auto opened = pc::InputScript::open(path);
    ASSERT_TRUE(std::holds_alternative<pc::InputScript>(opened));
    // Without the pause both writes could get the same modification time.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // past the file system's clock tick
    write_file("same-size.txt", "0 key\n10 key b\n20 end\n");
    RecordingSink sink;
    EXPECT_EXIT(std::get<pc::InputScript>(opened).deliver_until(30000, sink), ::testing::ExitedWithCode(1),
                "the input script '.*same-size.txt' changed while it was played: it was written to after it was checked");
}

// Frame after frame (libpng's memory kept from one to the next), over files already there:
// each comes back as drawn, gets the mode a new file gets under the umask, and no hidden
// temporary file stays beside them.
TEST(FrameFiles, FrameAfterFrameComesBackWholeWithTheUsualMode)
{
    const std::string dir = ::testing::TempDir() + "/frames_in_a_row";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    // A new file asks for 0666, and the mask 027 takes away group write and everything for others:
    // 0640. The mask belongs to the whole process, so it is put back after the loop.
    const mode_t saved = umask(027);
    pc::Pages pages;
    const auto colours = pc::Palette().shown_colours();
    for (int frame = 0; frame < 12; ++frame) {
        pages.clear(0, static_cast<std::uint8_t>(frame % 3));
        // Frame 0 gets one point and frame 11 gets 441, spread over the page, so the compressed
        // size changes from frame to frame.
        for (int k = 0; k <= frame * 40; ++k) pages.put(0, (k * 97 + frame) % 640, (k * 31) % 350, static_cast<std::uint8_t>(k % 16));
        // Twelve frames share five names, so frames 5 to 11 replace a file that is already there.
        const std::string path = dir + "/" + std::to_string(frame % 5) + ".png";  // some names again
        // The result is true when writing failed.
        ASSERT_FALSE(pc::write_frame_png(path, pc::Picture{pages.page(0), colours.data()}));
        const auto image = pc::read_frame_png(path);
        ASSERT_TRUE(image) << frame;
        EXPECT_TRUE(std::equal(image->pixels.begin(), image->pixels.end(), pages.page(0))) << frame;
        struct stat status{};
        ASSERT_EQ(stat(path.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 0777, 0640u) << frame;
    }
    umask(saved);
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        EXPECT_NE(entry.path().filename().string()[0], '.') << entry.path() << " was left behind";
}

TEST(FrameFiles, PicturesComeBackWithTheirIndicesAndColours)
{
    pc::Pages pages;
    pages.line(0, 0, 0, 639, 349, 12);
    pc::Palette palette;
    palette.set_register(63, 60, 0, 0);
    // Kept in a variable because the picture is given a pointer to these colours.
    const auto colours = palette.shown_colours();
    const std::string path = ::testing::TempDir() + "/frame.png";
    ASSERT_FALSE(pc::write_frame_png(path, pc::Picture{pages.page(0), colours.data()}));
    const auto image = pc::read_frame_png(path);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, 640);
    EXPECT_EQ(image->height, 350);
    EXPECT_TRUE(std::equal(image->pixels.begin(), image->pixels.end(), pages.page(0)));
    ASSERT_EQ(image->palette.size(), 16u);
    // Index 12 is 63, 21, 21 in six bits, stored as 255, 85, 85. The 60 put in register 63 comes
    // back under index 15 as 243.
    EXPECT_EQ(image->palette[12], (std::array<std::uint8_t, 3>{255, 85, 85}));
    EXPECT_EQ(image->palette[15], (std::array<std::uint8_t, 3>{243, 0, 0}));
    // A missing folder is reported to the caller as an error; it is not created.
    EXPECT_TRUE(pc::write_frame_png("/nonexistent/dir/frame.png", pc::Picture{pages.page(0), colours.data()}));
}

}  // namespace
