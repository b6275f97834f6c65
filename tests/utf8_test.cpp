// UTF-8 as every reader of outside text takes it: one decoder, one rule.
#include <gtest/gtest.h>

#include <string>

#include "quoting.h"
#include "utf8.h"

namespace {

using Status = pc::utf8::Decoded::Status;

// One input for the decoder and the answer it must give; the name identifies the row in a failure
// message.
struct Case {
    const char* name;
    std::string bytes;
    Status status;
    char32_t character;  // for a character
    // How many bytes the answer covers, which can be fewer than were passed in: "\xC3\xA9z" gives
    // 2 and leaves the z.
    std::size_t length;
};

// For invalid input the length covers the bytes that could still have begun a character, and at
// least one. E2 82 z gives 2, since E2 82 was a good start; E0 82 A0 gives 1, since 82 may not
// follow E0. Incomplete input is covered whole. A valid row works out as E2 82 AC: 2 << 12, plus 2
// << 6, plus 2C, is 20AC.
const Case kCases[] = {
    // Valid: the shortest form of every length, and the ends of the ranges.
    {"ascii", "A", Status::character, U'A', 1},
    {"two bytes", "\xC3\xA9", Status::character, U'\u00E9', 2},
    {"lowest two", "\xC2\x80", Status::character, 0x80, 2},
    {"three bytes", "\xE2\x82\xAC", Status::character, U'\u20AC', 3},
    {"last before surrogates", "\xED\x9F\xBF", Status::character, 0xD7FF, 3},
    {"first after surrogates", "\xEE\x80\x80", Status::character, 0xE000, 3},
    {"four bytes", "\xF0\x9F\x98\x80", Status::character, 0x1F600, 4},
    {"highest", "\xF4\x8F\xBF\xBF", Status::character, 0x10FFFF, 4},
    {"followed by more", "\xC3\xA9z", Status::character, U'\u00E9', 2},
    // Overlong forms.
    {"overlong two", "\xC0\x80", Status::invalid, 0, 1},
    {"overlong two, C1", "\xC1\xBF", Status::invalid, 0, 1},
    {"overlong three", "\xE0\x82\xA0", Status::invalid, 0, 1},
    {"overlong four", "\xF0\x80\x80\x80", Status::invalid, 0, 1},
    // Surrogates and past U+10FFFF.
    {"high surrogate", "\xED\xA0\x80", Status::invalid, 0, 1},
    {"low surrogate", "\xED\xBF\xBF", Status::invalid, 0, 1},
    {"past the last", "\xF4\x90\x80\x80", Status::invalid, 0, 1},
    {"no such lead", "\xF5\x80\x80\x80", Status::invalid, 0, 1},
    // Stray and broken bytes.
    {"stray continuation", "\x80", Status::invalid, 0, 1},
    {"lead then a letter", "\xC3z", Status::invalid, 0, 1},
    {"three broken at the third", "\xE2\x82z", Status::invalid, 0, 2},
    // Truncated: a sequence that may still become a character.
    {"truncated two", "\xC3", Status::incomplete, 0, 1},
    {"truncated three", "\xE2\x82", Status::incomplete, 0, 2},
    {"truncated four", "\xF0\x9F\x98", Status::incomplete, 0, 3},
};

TEST(Utf8, DecodesTheShortestFormsOnly)
{
    for (const Case& c : kCases) {
        const auto decoded = pc::utf8::decode(c.bytes);
        EXPECT_EQ(decoded.status, c.status) << c.name;
        EXPECT_EQ(decoded.length, c.length) << c.name;
        // The 0 in the other rows just fills the field, so the character is compared only where
        // one is expected.
        if (c.status == Status::character) {
            EXPECT_EQ(decoded.character, c.character) << c.name;
        }
    }
}

TEST(Utf8, EveryCharacterWrittenReadsBackAsItself)
{
    // The values sit on both sides of each change in length: 7F and 80, 7FF and 800, FFFF and
    // 10000. D7FF and E000 enclose the surrogates, and 0 must be written as one real byte, not as
    // empty text.
    for (char32_t c : {char32_t{0}, char32_t{0x7F}, char32_t{0x80}, char32_t{0x7FF}, char32_t{0x800}, char32_t{0xD7FF},
                       char32_t{0xE000}, char32_t{0xFFFF}, char32_t{0x10000}, char32_t{0x10FFFF}}) {
        std::string text;
        pc::utf8::append(text, c);
        EXPECT_EQ(pc::utf8::single_character(text), c) << static_cast<unsigned>(c);
    }
    // The text must be exactly one whole character: nothing, two characters and a refused sequence
    // each give no result.
    EXPECT_FALSE(pc::utf8::single_character(""));
    EXPECT_FALSE(pc::utf8::single_character("ab"));
    EXPECT_FALSE(pc::utf8::single_character("\xE0\x82\xA0")) << "an overlong U+00A0";
}

// Messages quote what the decoder refuses as bytes, and what it takes as it is.
TEST(Utf8, QuotingEscapesExactlyWhatIsNoCharacter)
{
    EXPECT_EQ(pc::escaped("caf\xC3\xA9"), "caf\xC3\xA9");
    EXPECT_EQ(pc::escaped("\xED\xA0\x80"), "\\xed\\xa0\\x80");
    EXPECT_EQ(pc::escaped("\xE0\x82\xA0"), "\\xe0\\x82\\xa0");
    // From here on the bytes are valid UTF-8 and yet are escaped: C2 85 decodes to U+0085, which
    // would not show as itself in a message.
    EXPECT_EQ(pc::escaped("\xC2\x85"), "\\xc2\\x85") << "a C1 control";
    // The literal is split because a hex escape takes every hex digit that follows; unsplit, the 0
    // would join \xBF.
    EXPECT_EQ(pc::escaped("\xEF\xBB\xBF"
                          "0"),
              "\\xef\\xbb\\xbf0")
        << "a byte order mark";
    // Split for the same reason, as b is a hex digit too. The letters on either side must come
    // through unescaped.
    EXPECT_EQ(pc::escaped("a\xE2\x80\xAE"
                          "b"),
              "a\\xe2\\x80\\xaeb")
        << "a right-to-left override";
}

}  // namespace
