// The keyboard: the key buffer, and the bytes the console gives for every key.
#include <gtest/gtest.h>

#include "keyboard.h"

namespace {

TEST(Keyboard, KeysWaitInOrderAndAfterTheEndOneIsAlwaysWaiting)
{
    // The keys pressed here become console bytes in the buffer, and take() hands them out one at a
    // time.
    pc::Keyboard keyboard;
    EXPECT_FALSE(keyboard.waiting());
    keyboard.press(pc::typed('a'));
    keyboard.press(pc::pressed(pc::Key::up));
    keyboard.press(pc::pressed(pc::Key::pause));  // gives nothing
    keyboard.end();
    EXPECT_EQ(keyboard.take(), 'a');
    // The up key is two bytes, a 0 and then 72, so it needs two calls.
    EXPECT_EQ(keyboard.take(), 0);
    EXPECT_EQ(keyboard.take(), 72);
    // Pause left nothing between the up key and the end. From here on each take gives 27, the
    // escape code, and more than one round shows that taking it does not use it up.
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(keyboard.waiting());
        EXPECT_EQ(keyboard.take(), 27);
    }
}

TEST(Keyboard, EveryKeyGivesWhatTheConsoleGave)
{
    using pc::Key;
    // Ctrl with a letter gives the letter's place in the alphabet, so c is 3 and Z is 26, with or
    // without Shift; the backslash, 92, gives 92 - 64 = 28, while the digit 1 stays 49. Alt
    // changes none of the codes here. Characters outside ASCII take their code page 437 number,
    // 130 for é, and one it lacks, like €, becomes '?'.
    struct Case {
        pc::KeyEvent key;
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
        // Only the first count bytes belong to the key; a count of 0 gives the empty list expected
        // for pause.
        EXPECT_EQ(std::vector<int>(codes.bytes, codes.bytes + codes.count), c.codes)
            << "key " << static_cast<int>(c.key.key) << " character " << static_cast<unsigned>(c.key.character);
    }
}

}  // namespace
