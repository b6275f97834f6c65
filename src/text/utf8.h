// UTF-8, read and written by one rule everywhere: only the shortest form of a character is
// a character; overlong forms, surrogates (U+D800..U+DFFF) and code points past U+10FFFF
// are not.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace pc::utf8 {

struct Decoded {
    enum class Status {
        character,
        invalid,
        incomplete
    };
    Status status;
    char32_t character = 0;  // for a character
    // The bytes it takes: the character's; for an invalid sequence the bytes that cannot
    // start or continue one (at least 1); for an incomplete one, all of `text`.
    std::size_t length = 0;
};

// The character at the start of `text` (which is not empty). Incomplete: `text` ends
// inside a sequence that may still become a character.
Decoded decode(std::string_view text);

// `text` when it is exactly one character.
std::optional<char32_t> single_character(std::string_view text);

// `c`, a code point up to U+10FFFF and no surrogate, appended as UTF-8.
void append(std::string& out, char32_t c);

}  // namespace pc::utf8
