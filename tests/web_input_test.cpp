// The web page's input: the browser's key names and canvas pixels in the emulated PC's terms.
#include <gtest/gtest.h>

#include "keyboard.h"
#include "web_input.h"

namespace {

TEST(WebKeys, TheBrowsersNamesGiveWhatTheConsoleGave)
{
    using pc::kAlt;
    using pc::kCtrl;
    using pc::kShift;
    struct Case {
        const char* key;
        unsigned modifiers;
        std::vector<int> bytes;  // what getch gives
    } cases[] = {
        {"a", 0, {'a'}},
        {"A", kShift, {'A'}},
        {" ", 0, {' '}},
        {"Spacebar", 0, {' '}},
        {"Enter", 0, {13}},
        {"Escape", 0, {27}},
        {"Backspace", 0, {8}},
        {"Tab", 0, {9}},
        {"Tab", kShift, {0, 0x0F}},
        {"F1", 0, {0, 0x3B}},
        {"F10", 0, {0, 0x44}},
        {"F12", 0, {0, 0x86}},
        {"ArrowUp", 0, {0, 0x48}},
        {"ArrowLeft", 0, {0, 0x4B}},
        {"Home", 0, {0, 0x47}},
        {"Delete", 0, {0, 0x53}},
        {"PageDown", 0, {0, 0x51}},
        {"7", 0, {'7'}},
        {"c", kCtrl, {3}},
        {"C", kCtrl | kShift, {3}},
        {"@", kCtrl | kAlt, {'@'}},  // AltGr on many layouts: the character it typed
        {"a", kAlt, {'a'}},
        {"é", 0, {0x82}},
        {"€", 0, {'?'}},
        {"Pause", 0, {}},
    };
    for (const auto& c : cases) {
        const auto key = pc::web::key_event(c.key, c.modifiers);
        ASSERT_TRUE(key) << c.key;
        const pc::ConsoleCodes codes = pc::console_codes(*key);
        EXPECT_EQ(std::vector<int>(codes.bytes, codes.bytes + codes.count), c.bytes) << c.key << " with " << c.modifiers;
    }
    for (const char* none : {"Shift", "Control", "Alt", "Meta", "CapsLock", "Dead", "Unidentified", "F13", "F0", "", "ab"})
        EXPECT_FALSE(pc::web::key_event(none, 0)) << none;
    EXPECT_EQ(pc::web::key_event("Enter", kAlt), pc::pressed(pc::Key::enter, kAlt)) << "Alt+Enter reaches the host-key table";
    EXPECT_EQ(pc::web::key_event("F11", 0), pc::pressed(pc::Key::f11));
}

// The canvas maps the pointer as the window does: the picture at 4:3, centred, each CSS
// pixel's centre in device pixels, clamped to the screen over the black bars.
TEST(WebPointer, CanvasPixelsMapToTheDriversPositionAtFourToThree)
{
    struct Case {
        double x, y, ratio;
        int w, h;
        int sx, sy;
    } cases[] = {
        {0, 0, 1, 640, 480, 0, 0},           {639, 479, 1, 640, 480, 639, 349},
        {320, 240, 1, 640, 480, 320, 175},   {1, 1, 1, 640, 480, 1, 1},
        {1, 2, 1, 640, 480, 1, 1},           {319.9, 239.2, 1, 640, 480, 319, 174},
        {100, 300, 1, 800, 600, 80, 175},    {450, 300, 1, 800, 600, 360, 175},  // 800 x 600: no bars
        {0, 0, 1, 1000, 600, 0, 0},          {150, 0, 1, 1000, 600, 40, 0},  // bars of 100 px left and right
        {999, 599, 1, 1000, 600, 639, 349},  {500, 300, 2, 2000, 1200, 320, 175},
        {250, 150, 2, 2000, 1200, 120, 87},  // two device pixels a CSS pixel
        {999, 599, 2, 2000, 1200, 639, 349},
    };
    for (const auto& c : cases)
        EXPECT_EQ(pc::web::pointer_position(c.x, c.y, c.ratio, c.w, c.h), (std::pair{c.sx, c.sy}))
            << c.x << "," << c.y << " on " << c.w << "x" << c.h << " at " << c.ratio;
}

}  // namespace
