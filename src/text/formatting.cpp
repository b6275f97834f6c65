/*
 * Builds the program's one-line messages and zero-padded numbers with plain string operations.
 */
#include "formatting.h"

#include <cerrno>
#include <cstdio>

namespace pc {

void tell(std::string_view message)
{
    std::string line = program_invocation_short_name;
    // Cut at a NUL, where fputs would stop, so the newline is still written.
    line.append(": ").append(message.substr(0, message.find('\0'))).append("\n");
    std::fputs(line.c_str(), stderr);
}

std::string zero_padded(long long number, int digits)
{
    std::string text = std::to_string(number);
    // 7 with six digits gives "000007"; longer numbers are not cut.
    if (static_cast<int>(text.size()) < digits) text.insert(0, digits - text.size(), '0');
    return text;
}

}  // namespace pc
