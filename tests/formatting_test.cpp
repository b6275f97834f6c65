// Numbers written without printf: the numbered names' zero padding and a recorded script's
// times, milliseconds with up to three decimals and no trailing zeros.
#include <gtest/gtest.h>

#include "formatting.h"
#include "input_recording.h"

namespace {

TEST(Formatting, ZeroPaddedToAtLeastItsDigits)
{
    const struct {
        long long number;
        int digits;
        const char* text;
    } cases[] = {{0, 4, "0000"}, {7, 4, "0007"}, {1234, 4, "1234"}, {12345, 4, "12345"}, {1, 6, "000001"}, {5, 0, "5"}};
    for (const auto& c : cases) EXPECT_EQ(pc::zero_padded(c.number, c.digits), c.text) << c.number << ", " << c.digits;
}

TEST(Formatting, ScriptTimesAreMillisecondsWithTheDecimalsTheyNeed)
{
    const struct {
        pc::Micros t;
        const char* text;
    } cases[] = {{0, "0"},
                 {5, "0.005"},
                 {50, "0.05"},
                 {500, "0.5"},
                 {12000, "12"},
                 {12300, "12.3"},
                 {12345, "12.345"},
                 {86400000000, "86400000"},
                 {86399999999, "86399999.999"}};
    for (const auto& c : cases) EXPECT_EQ(pc::script_time(c.t), c.text) << c.t;
}

}  // namespace
