/*
 * Turns key events into the bytes a console program reads, and queues them. console_codes() gives
 * one byte for a character or control key, and 0 followed by a scan code for a key without a
 * character; press() appends those bytes and take() hands them out one at a time, so a key of the
 * second kind needs two calls.
 */
#include "keyboard.h"

#include <string_view>

namespace pc {

namespace {

// PC scan codes of the keys without a character.
constexpr std::uint8_t kScanShiftTab = 0x0F, kScanF1 = 0x3B, kScanF11 = 0x85, kScanF12 = 0x86, kScanHome = 0x47, kScanUp = 0x48,
                       kScanPageUp = 0x49, kScanLeft = 0x4B, kScanRight = 0x4D, kScanEnd = 0x4F, kScanDown = 0x50,
                       kScanPageDown = 0x51, kScanInsert = 0x52, kScanDelete = 0x53;

// The upper half of the PC's character set, 0x80 to 0xFF.
constexpr std::u32string_view kUpperCharacters = U"ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒáíóúñÑªº¿⌐¬½¼¡«»"
                                                 U"░▒▓│┤╡╢╖╕╣║╗╝╜╛┐└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀"
                                                 U"αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00A0";
// A character's index plus 0x80 is its code, so one missing or extra character would shift those
// after it.
static_assert(kUpperCharacters.size() == 128);

std::uint8_t character_code(char32_t c, unsigned modifiers)
{
    const bool control_letter = (c >= 'a' && c <= 'z') || (c >= '@' && c <= '_');
    // Keeping the low five bits also covers the signs from @ to _: Ctrl+[ is 0x5B and gives 27,
    // the same byte as Esc.
    if ((modifiers & kCtrl) && control_letter) return static_cast<std::uint8_t>(c & 0x1F);  // Ctrl+A is 1 ...
    if (c < 0x80) return static_cast<std::uint8_t>(c);
    const auto at = kUpperCharacters.find(c);
    // é stands at index 2 and so becomes 0x82.
    return at == std::u32string_view::npos ? '?' : static_cast<std::uint8_t>(0x80 + at);
}

int scan_code(Key key)
{
    switch (key) {
    case Key::insert: return kScanInsert;
    case Key::del: return kScanDelete;
    case Key::home: return kScanHome;
    case Key::end: return kScanEnd;
    case Key::page_up: return kScanPageUp;
    case Key::page_down: return kScanPageDown;
    case Key::up: return kScanUp;
    case Key::down: return kScanDown;
    case Key::left: return kScanLeft;
    case Key::right: return kScanRight;
    case Key::f11: return kScanF11;
    case Key::f12: return kScanF12;
    default: break;
    }
    // F1 to F10 have consecutive scan codes, so F5 is 0x3B + 4 = 0x3F; F11 and F12 lie outside
    // that run and are handled above.
    if (key >= Key::f1 && key <= Key::f10) return kScanF1 + (static_cast<int>(key) - static_cast<int>(Key::f1));
    return 0;
}

ConsoleCodes one(std::uint8_t code) { return ConsoleCodes{{code, 0}, 1}; }

}  // namespace

ConsoleCodes console_codes(const KeyEvent& key)
{
    switch (key.key) {
    // A lone 0 would read as the first half of a two-byte key, so an event without a character
    // gives nothing.
    case Key::character: return key.character == 0 ? ConsoleCodes{} : one(character_code(key.character, key.modifiers));
    case Key::escape: return one(27);
    case Key::enter: return one(13);
    case Key::backspace: return one(8);
    case Key::tab: return (key.modifiers & kShift) ? ConsoleCodes{{0, kScanShiftTab}, 2} : one(9);
    case Key::pause: return {};  // the console gives nothing for it
    default: break;
    }
    if (const int scan = scan_code(key.key)) return ConsoleCodes{{0, static_cast<std::uint8_t>(scan)}, 2};
    return {};
}

void Keyboard::press(const KeyEvent& key)
{
    const ConsoleCodes codes = console_codes(key);
    for (int n = 0; n < codes.count; ++n) bytes_.push_back(codes.bytes[n]);
}

std::uint8_t Keyboard::take()
{
    // Never waits: an empty buffer reads as Esc, and keys queued before the end still come out
    // first.
    if (bytes_.empty()) return kKeyAfterEnd;
    const std::uint8_t code = bytes_.front();
    bytes_.pop_front();
    return code;
}

}  // namespace pc
