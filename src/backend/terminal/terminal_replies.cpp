/*
 * Sorts the bytes a terminal sends after the start-up queries into answers and typed keys, then
 * picks a picture kind and cell size from the answers. read_replies() can be called repeatedly on
 * a growing buffer, with the caller dropping the bytes it reports as taken; it hands control
 * sequences that may be answers to take_csi(), which fills TerminalReplies. choose_picture() reads
 * that record once the answers are in or the wait is over, and works with whatever fields were
 * set.
 */
#include "terminal_replies.h"

#include <algorithm>
#include <vector>

#include "input_decoder.h"

namespace pc::terminal {

namespace {

// Tells the answers apart by final byte, the leading '?', the count of numbers and the first of
// them; a sequence that fits none changes nothing.
void take_csi(std::string_view params, char final, TerminalReplies& replies)
{
    const bool private_mode = !params.empty() && params.front() == '?';
    const auto n = csi_numbers(private_mode ? params.substr(1) : params);
    if (private_mode && final == 'c') {
        // Starts at 1 because the first number is the terminal's class, not a feature: in ESC [ ?
        // 62 ; 4 c the 4 means sixel.
        for (std::size_t k = 1; k < n.size(); ++k) replies.sixel = replies.sixel || n[k] == 4;
        replies.complete = true;
    } else if (!private_mode && final == 't' && n.size() == 3 && n[0] == 6) {
        // Height comes before width: 6;16;8 means cells 8 wide and 16 high.
        replies.cell_height = n[1];
        replies.cell_width = n[2];
    } else if (private_mode && final == 'S' && n.size() == 4 && n[0] == 2 && n[1] == 0) {
        // Both size answers look alike, so a width still at 0 marks this one as the first.
        const bool area = replies.sixel_width == 0;  // the area is asked for first
        (area ? replies.sixel_width : replies.sixel_max_width) = n[2];
        (area ? replies.sixel_height : replies.sixel_max_height) = n[3];
    } else if (private_mode && final == 'y' && params.find('$') != std::string_view::npos && n.size() == 2 && n[0] == 1016) {
        // 1 is set and 2 is reset, so either way the mode is known and can be switched on.
        replies.pixel_mouse = n[1] == 1 || n[1] == 2;
    }
}

}  // namespace

std::size_t read_replies(std::string_view bytes, TerminalReplies& replies)
{
    std::size_t at = 0;
    while (at < bytes.size() && !replies.complete) {
        if (bytes[at] != '\x1b') {
            replies.other += bytes[at++];
            continue;
        }
        // A lone Esc may be the start of an answer, so it stays in the buffer until the next byte
        // shows.
        if (at + 1 >= bytes.size()) break;
        if (bytes[at + 1] == '_') {  // a graphics reply, up to ESC backslash
            const std::size_t end = bytes.find("\x1b\\", at + 2);
            if (end == std::string_view::npos) break;
            const std::string_view body = bytes.substr(at + 2, end - at - 2);
            // Only the answer to the query's own id 31 counts, and only with OK; other graphics
            // replies are dropped.
            if (body.rfind("Gi=31;", 0) == 0) replies.kitty = replies.kitty || body.substr(6) == "OK";
            at = end + 2;
            continue;
        }
        if (bytes[at + 1] != '[') {  // not a reply: a key, for the input
            // Only the Esc is moved here; the bytes after it are sorted by the next rounds.
            replies.other += bytes[at++];
            continue;
        }
        std::size_t end = at + 2;
        while (end < bytes.size() && static_cast<unsigned char>(bytes[end]) >= 0x20 &&
               static_cast<unsigned char>(bytes[end]) <= 0x3f)
            ++end;
        while (end < bytes.size() && bytes[end] >= 0x20 && bytes[end] <= 0x2f) ++end;  // intermediates ($)
        // The final byte has not arrived, so at stays on the Esc and the whole sequence is read
        // again with more bytes.
        if (end >= bytes.size()) break;
        const std::string_view params = bytes.substr(at + 2, end - at - 2);
        const char final = bytes[end];
        if (final == 'c' || final == 't' || final == 'S' || final == 'y')
            take_csi(params, final, replies);
        else
            replies.other.append(bytes.substr(at, end + 1 - at));  // a key's sequence
        at = end + 1;
    }
    // Less than bytes.size() when a sequence is unfinished or when bytes follow the primary
    // attributes.
    return at;
}

PictureChoice choose_picture(std::optional<PictureKind> forced, bool in_tmux, const TerminalReplies& replies,
                             const TerminalSize& size)
{
    // The kind starts as cells, which stands when nothing is forced and neither protocol answered.
    PictureChoice choice;
    if (forced)
        choice.kind = *forced;
    else if (in_tmux)
        choice.kind = PictureKind::cells;
    else if (replies.kitty)
        choice.kind = PictureKind::kitty;
    else if (replies.sixel)
        choice.kind = PictureKind::sixel;
    if (replies.cell_width > 0 && replies.cell_height > 0) {
        choice.cell_width = replies.cell_width;
        choice.cell_height = replies.cell_height;
    } else if (replies.sixel_width > 0 && replies.sixel_height > 0 && size.columns > 0 && size.rows > 0 &&
               !(replies.sixel_width == replies.sixel_max_width && replies.sixel_height == replies.sixel_max_height)) {
        // Whole pixels per cell, the remainder dropped: an area 805 wide over 100 columns gives 8.
        choice.cell_width = replies.sixel_width / size.columns;
        choice.cell_height = replies.sixel_height / size.rows;
    } else if (size.width_pixels > 0 && size.height_pixels > 0 && size.columns > 0 && size.rows > 0) {
        choice.cell_width = size.width_pixels / size.columns;
        choice.cell_height = size.height_pixels / size.rows;
    }
    // Needs both the terminal's support and a pixel picture; with cells the reports stay in cells.
    choice.pixel_mouse = replies.pixel_mouse && choice.kind != PictureKind::cells;
    choice.first_pixel = choice.kind == PictureKind::kitty ? 0 : 1;
    choice.through_tmux = in_tmux && choice.kind != PictureKind::cells;
    if (choice.kind == PictureKind::sixel) {
        // Stays 0, no limit, if the terminal did not report a largest image.
        choice.max_width = replies.sixel_max_width;
        choice.max_height = replies.sixel_max_height;
    }
    return choice;
}

}  // namespace pc::terminal
