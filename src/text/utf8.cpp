/*
 * Reads and writes one character at a time, keeping no state between calls. Decoding takes the
 * length and the top bits from the lead byte, then checks each later byte before its six bits are
 * added, so a bad or missing byte ends the sequence there. The test for exactly one character
 * rests on that decoding; appending is its inverse and does not check its argument.
 */
#include "utf8.h"

namespace pc::utf8 {

namespace {

bool continuation(unsigned char byte) { return (byte & 0xc0) == 0x80; }

// The range the second byte must fall in after `lead`, which rules out overlong forms,
// surrogates and code points past U+10FFFF at the earliest byte.
struct SecondByte {
    unsigned char low = 0x80, high = 0xbf;
};

SecondByte second_byte_after(unsigned char lead)
{
    // After e0, 9f would give a code below U+0800; after ed, a0 would begin U+D800; after f0, 8f
    // stays below U+10000; after f4, 90 would give U+110000.
    switch (lead) {
    case 0xe0: return {0xa0, 0xbf};
    case 0xed: return {0x80, 0x9f};
    case 0xf0: return {0x90, 0xbf};
    case 0xf4: return {0x80, 0x8f};
    default: return {};
    }
}

}  // namespace

Decoded decode(std::string_view text)
{
    const auto byte = [&](std::size_t n) { return static_cast<unsigned char>(text[n]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) return {Decoded::Status::character, lead, 1};
    std::size_t length = 0;
    char32_t code = 0;
    // 80..bf cannot lead, c0 and c1 could lead only overlong forms, and f5 upwards would pass
    // U+10FFFF.
    if (lead >= 0xc2 && lead <= 0xdf)
        length = 2, code = lead & 0x1f;
    else if (lead >= 0xe0 && lead <= 0xef)
        length = 3, code = lead & 0x0f;
    else if (lead >= 0xf0 && lead <= 0xf4)
        length = 4, code = lead & 0x07;
    else
        return {Decoded::Status::invalid, 0, 1};

    const SecondByte second = second_byte_after(lead);
    for (std::size_t n = 1; n < length; ++n) {
        if (n == text.size()) return {Decoded::Status::incomplete, 0, text.size()};
        const unsigned char next = byte(n);
        const bool fits = n == 1 ? next >= second.low && next <= second.high : continuation(next);
        // The byte that does not fit is not counted: e2 41 is invalid with length 1, so the
        // caller's next decode starts at 41.
        if (!fits) return {Decoded::Status::invalid, 0, n};
        code = code << 6 | (next & 0x3f);
    }
    return {Decoded::Status::character, code, length};
}

std::optional<char32_t> single_character(std::string_view text)
{
    if (text.empty()) return std::nullopt;
    const Decoded decoded = decode(text);
    if (decoded.status != Decoded::Status::character || decoded.length != text.size()) return std::nullopt;
    return decoded.character;
}

void append(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xc0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3f));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xe0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (c & 0x3f));
    } else {
        out += static_cast<char>(0xf0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3f));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (c & 0x3f));
    }
}

}  // namespace pc::utf8
