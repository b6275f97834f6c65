#include "quoting.h"

#include "utf8.h"

namespace pc {

namespace {

// The length of the well-formed, printable UTF-8 character at the start of `text`, or 0.
std::size_t printable_character(std::string_view text)
{
    const utf8::Decoded decoded = utf8::decode(text);
    if (decoded.status != utf8::Decoded::Status::character) return 0;
    const char32_t c = decoded.character;
    if (c < 0x80) return c >= 0x20 && c < 0x7f && c != '\\' ? 1 : 0;
    if (c < 0xa0) return 0;  // C1 controls
    // Characters that show nothing or turn the text around (a byte order mark, zero-width
    // spaces and joiners, direction marks and overrides) would hide what was given.
    if (c == 0xfeff || (c >= 0x200b && c <= 0x200f) || (c >= 0x2028 && c <= 0x202e) || (c >= 0x2060 && c <= 0x2069)) return 0;
    return decoded.length;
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
        if (start < cut && printable_character(text.substr(start)) > cut - start) cut = start;
    }
    std::string out = "'" + escaped(text.substr(0, cut)) + "'";
    if (cut < text.size()) out += "... (" + std::to_string(text.size()) + " bytes)";
    return out;
}

}  // namespace pc
