// Text from outside the program (a setting's value, a word of an input script) as it
// appears in a one-line message: cut short, and with every byte that could break the line
// or drive the terminal written out.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace pc {

// The most bytes of outside text a message quotes.
inline constexpr std::size_t kExcerptBytes = 40;

// `text` with control bytes, bytes that are not part of well-formed UTF-8 and the
// backslash written as \xNN (\\ for the backslash); printable characters as they are.
std::string escaped(std::string_view text);

// The first kExcerptBytes of `text` (cut at a character), escaped, in single quotes; a cut
// text is followed by its length: 'abc...'... (5000 bytes).
std::string quoted(std::string_view text);

}  // namespace pc
