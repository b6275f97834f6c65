/*
 * Makes arbitrary bytes fit to show inside a message. Both public functions rely on one decoder
 * that measures a single character: the escaping copies what it accepts and writes the rest as
 * backslash codes, while the quoting uses it to shorten long text without splitting a character,
 * then escapes the excerpt.
 */
#include "quoting.h"

namespace pc {

namespace {

// The length of the well-formed, printable UTF-8 character at the start of `text`, or 0.
std::size_t printable_character(std::string_view text)
{
    const auto byte = [&](std::size_t n) { return static_cast<unsigned char>(text[n]); };
    // Read without a length check, so the view passed in must not be empty.
    const unsigned lead = byte(0);
    if (lead >= 0x20 && lead < 0x7f) return lead == '\\' ? 0 : 1;
    std::size_t length = 0;
    unsigned code = 0, least = 0;
    if (lead >= 0xc2 && lead <= 0xdf) length = 2, code = lead & 0x1f, least = 0xa0;  // C1 controls stay out
    else if (lead >= 0xe0 && lead <= 0xef) length = 3, code = lead & 0x0f, least = 0x800;
    else if (lead >= 0xf0 && lead <= 0xf4) length = 4, code = lead & 0x07, least = 0x10000;
    else return 0;
    if (text.size() < length) return 0;
    for (std::size_t n = 1; n < length; ++n) {
        if ((byte(n) & 0xc0) != 0x80) return 0;
        code = code << 6 | (byte(n) & 0x3f);
    }
    // Rejects a value spelled with more bytes than it needs: e0 80 af decodes to 0x2f, below the
    // 0x800 a three-byte form must reach. Surrogates and values past the Unicode limit go the same
    // way.
    if (code < least || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) return 0;
    return length;
}

}  // namespace

std::string escaped(std::string_view text)
{
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        if (const std::size_t length = printable_character(text.substr(at))) {
            out.append(text.substr(at, length));
            at += length;
            continue;
        }
        // Only one byte is consumed, so a sound character right after a broken sequence is still
        // copied whole.
        const auto byte = static_cast<unsigned char>(text[at++]);
        if (byte == '\\') {
            out += "\\\\";
            continue;
        }
        out += "\\x";
        out += kHex[byte >> 4];
        out += kHex[byte & 15];
    }
    return out;
}

std::string quoted(std::string_view text)
{
    std::size_t cut = text.size();
    if (cut > kExcerptBytes) {
        cut = kExcerptBytes;
        // Back to the start of a character, unless the bytes there are no character at all.
        std::size_t start = cut;
        while (start > 0 && cut - start < 3 && (static_cast<unsigned char>(text[start]) & 0xc0) == 0x80) --start;
        // Moves the cut only when a whole character straddles it: with one byte of a three-byte
        // character before the cut, 3 > 1 and that byte is dropped too.
        if (start < cut && printable_character(text.substr(start)) > cut - start) cut = start;
    }
    std::string out = "'" + escaped(text.substr(0, cut)) + "'";
    if (cut < text.size()) out += "... (" + std::to_string(text.size()) + " bytes)";
    return out;
}

}  // namespace pc
