// The little formatting the program does, without printf: the web build's C library would
// otherwise carry all of printf, floating point and all, for a few names and one-line messages.
#pragma once

#include <string>
#include <string_view>

namespace pc {

// "<program>: <message>\n" on standard error, in one write.
void tell(std::string_view message);

// `number` (not negative) in decimal, at least `digits` long with leading zeros.
std::string zero_padded(long long number, int digits);

}  // namespace pc
