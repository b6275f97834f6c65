// Any bytes from a terminal taken as the replies to the start-up queries, fed in pieces as
// the display reads them: whatever they are, the reader takes no more than it was given,
// keeps every byte that is no reply for the input, and the choice made of them holds up.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "terminal_replies.h"

namespace {

void check(bool condition)
{
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    pc::terminal::TerminalReplies replies;
    std::string seen;
    for (std::size_t at = 0; at < size && !replies.complete;) {
        const std::size_t piece = data[at++] % 32 + 1u;
        const std::size_t length = std::min(piece, size - at);
        seen.append(reinterpret_cast<const char*>(data + at), length);
        at += length;
        const std::size_t taken = pc::terminal::read_replies(seen, replies);
        check(taken <= seen.size());
        seen.erase(0, taken);
    }
    check(replies.other.size() <= size);
    const auto choice = pc::terminal::choose_picture(std::nullopt, false, replies, {100, 40, 900, 720});
    check(choice.cell_width >= 0 && choice.cell_height >= 0);
    check(choice.kind != pc::terminal::PictureKind::sixel || replies.sixel);  // sixel only where a 4 was said
    return 0;
}
