#include "input_decoder.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "utf8.h"

namespace pc::terminal {

namespace {

// The key of the last parameter-free letter of a cursor or SS3 sequence.
std::optional<KeyEvent> key_for_letter(char final)
{
    switch (final) {
    case 'A': return pressed(Key::up);
    case 'B': return pressed(Key::down);
    case 'C': return pressed(Key::right);
    case 'D': return pressed(Key::left);
    case 'H': return pressed(Key::home);
    case 'F': return pressed(Key::end);
    case 'P': return pressed(Key::f1);
    case 'Q': return pressed(Key::f2);
    case 'S': return pressed(Key::f4);
    case 'Z': return pressed(Key::tab, kShift);
    default: return std::nullopt;
    }
}

// The key of CSI <n> ~.
std::optional<Key> key_for_tilde(int n)
{
    switch (n) {
    case 1:
    case 7: return Key::home;
    case 2: return Key::insert;
    case 3: return Key::del;
    case 4:
    case 8: return Key::end;
    case 5: return Key::page_up;
    case 6: return Key::page_down;
    case 11:
    case 12:
    case 13:
    case 14:
    case 15: return function_key(1 + (n - 11));
    case 17:
    case 18:
    case 19:
    case 20:
    case 21: return function_key(6 + (n - 17));
    case 23: return Key::f11;
    case 24: return Key::f12;
    default: return std::nullopt;
    }
}

// The key a single byte below 0x80 types (nothing for 0).
std::optional<KeyEvent> key_for_byte(unsigned char byte)
{
    switch (byte) {
    case 0: return std::nullopt;
    case 8:
    case 0x7f: return pressed(Key::backspace);  // most terminals send DEL for Backspace
    case 9: return pressed(Key::tab);
    case 13: return pressed(Key::enter);
    case 27: return pressed(Key::escape);
    default: break;
    }
    if (byte < 0x20) return typed(static_cast<char32_t>(byte < 27 ? 'a' + byte - 1 : byte + 0x40), kCtrl);
    return typed(byte);
}

// The modifiers of a CSI sequence's second number: 1 plus Shift 1, Alt 2, Ctrl 4, Meta 8.
unsigned modifiers_of(const std::vector<int>& n)
{
    if (n.size() < 2 || n[1] < 2) return 0;
    const int bits = n[1] - 1;
    return ((bits & 1) ? unsigned{kShift} : 0u) | ((bits & (2 | 8)) ? unsigned{kAlt} : 0u) | ((bits & 4) ? unsigned{kCtrl} : 0u);
}

}  // namespace

std::vector<int> csi_numbers(std::string_view text)
{
    std::vector<int> out{0};
    for (char c : text) {
        if (c == ';')
            out.push_back(0);
        else if (c >= '0' && c <= '9')
            out.back() = std::min(out.back() * 10 + (c - '0'), 1'000'000);
    }
    return out;
}

void InputDecoder::decode(Steady::time_point now, InputEvents& events)
{
    while (pos_ < buffer_.size()) {
        const std::size_t before = pos_;
        if (decode_one(events) == Step::done) {
            waiting_ = false;
            continue;
        }
        pos_ = before;  // unfinished: wait for the rest, but not for ever
        if (!waiting_) {
            waiting_ = true;
            waiting_since_ = now;
        }
        const auto waited = now - waiting_since_;
        if (buffer_.size() - pos_ == 1 && buffer_[pos_] == '\x1b' && waited >= kLoneEscWait) {
            report(events, pressed(Key::escape));
            consume(1);
            waiting_ = false;
        } else if (waited >= kBrokenSequenceWait) {
            consume(1);  // drop the start that never finished; decode on from the next byte
            waiting_ = false;
        } else {
            break;
        }
    }
    buffer_.erase(0, pos_);
    pos_ = 0;
}

void InputDecoder::report(InputEvents& events, KeyEvent key)
{
    if (alt_) key.modifiers |= kAlt;
    alt_ = false;
    events.key(key);
}

InputDecoder::Step InputDecoder::decode_one(InputEvents& events)
{
    const auto byte = static_cast<unsigned char>(buffer_[pos_]);
    if (byte == 0x1b) return decode_escape(events);
    if (byte >= 0x80) return decode_utf8(events);
    consume(1);
    if (byte == 3) {
        alt_ = false;
        events.interrupt();
    } else if (const auto key = key_for_byte(byte)) {
        report(events, *key);
    } else {
        alt_ = false;
    }
    return Step::done;
}

InputDecoder::Step InputDecoder::decode_escape(InputEvents& events)
{
    if (pos_ + 1 >= buffer_.size()) return Step::incomplete;
    const char next = buffer_[pos_ + 1];
    switch (next) {
    case '[': return decode_csi(events);
    case ']':
    case 'P':
    case '_':
    case '^': return skip_string_sequence();
    case 'O': {  // SS3: F1..F4 and cursor keys in application mode
        if (pos_ + 2 >= buffer_.size()) return Step::incomplete;
        const char final = buffer_[pos_ + 2];
        if (final == '\x1b') {  // cut short by another sequence, which starts here
            consume(2);
            return Step::done;
        }
        if (final == 'R')
            report(events, pressed(Key::f3));
        else if (const auto key = key_for_letter(final); key && final != 'Z')
            report(events, *key);
        consume(3);
        return Step::done;
    }
    case '\x1b':
        report(events, pressed(Key::escape));  // Esc pressed twice: the first one is a key by itself
        consume(1);
        return Step::done;
    default:
        consume(1);  // Alt with a key: the key, with Alt
        alt_ = true;
        return Step::done;
    }
}

InputDecoder::Step InputDecoder::decode_csi(InputEvents& events)
{
    std::size_t at = pos_ + 2;
    if (at < buffer_.size() && buffer_[at] == '[') {  // Linux console F1..F5: ESC [ [ A..E
        if (at + 1 >= buffer_.size()) return Step::incomplete;
        const char letter = buffer_[at + 1];
        if (letter >= 'A' && letter <= 'E') report(events, pressed(function_key(1 + (letter - 'A'))));
        consume(at + 2 - pos_);
        return Step::done;
    }
    const std::size_t params_start = at;
    while (at < buffer_.size() && buffer_[at] >= 0x20 && buffer_[at] <= 0x3f) ++at;
    if (at >= buffer_.size()) return Step::incomplete;
    const char final = buffer_[at];
    if (final == 'M' && at == params_start) {  // a terminal without SGR reports: three bytes follow
        if (at + 3 >= buffer_.size()) return Step::incomplete;
        auto value = [&](std::size_t n) { return static_cast<unsigned char>(buffer_[at + n]) - 32; };
        const int code = value(1);
        const bool release = (code & 3) == 3 && !(code & 32);
        events.mouse(release ? code | 32 : code, value(2), value(3), false);  // a release names no button: none is down
        consume(at + 4 - pos_);
        return Step::done;
    }
    const std::string_view params(buffer_.data() + params_start, at - params_start);
    // Cut short by another sequence (an ESC), or a mouse report that ends in no M or m (a key
    // came after a report cut short): what came before goes; the ESC or the key is decoded.
    const bool mouse_cut_short = !params.empty() && params.front() == '<' && final != 'M' && final != 'm';
    if (final == '\x1b' || mouse_cut_short) {
        consume(at - pos_);
        return Step::done;
    }
    consume(at + 1 - pos_);
    if (final >= 0x40 && final <= 0x7e) handle_csi(params, final, events);
    return Step::done;  // a broken sequence is dropped, never taken for keys
}

// OSC, DCS, APC and PM: terminal replies ended by BEL or ESC \, never keys.
InputDecoder::Step InputDecoder::skip_string_sequence()
{
    for (std::size_t at = pos_ + 2; at < buffer_.size(); ++at) {
        if (buffer_[at] == '\x07') {
            consume(at + 1 - pos_);
            return Step::done;
        }
        if (buffer_[at] == '\x1b') {
            if (at + 1 >= buffer_.size()) return Step::incomplete;
            consume(at + (buffer_[at + 1] == '\\' ? 2 : 0) - pos_);
            return Step::done;
        }
    }
    return Step::incomplete;
}

InputDecoder::Step InputDecoder::decode_utf8(InputEvents& events)
{
    const utf8::Decoded decoded = utf8::decode(std::string_view(buffer_).substr(pos_));
    if (decoded.status == utf8::Decoded::Status::incomplete) return Step::incomplete;
    consume(decoded.length);
    if (decoded.status == utf8::Decoded::Status::character)
        report(events, typed(decoded.character));
    else
        alt_ = false;  // not a character: stray bytes, an overlong form, a surrogate
    return Step::done;
}

void InputDecoder::handle_csi(std::string_view params, char final, InputEvents& events)
{
    const char prefix = params.empty() ? 0 : params.front();
    if (prefix == '<' && (final == 'M' || final == 'm')) {
        const auto n = csi_numbers(params.substr(1));
        if (n.size() == 3) events.mouse(n[0], n[1], n[2], final == 'm');
        return;
    }
    if (prefix == '<' || prefix == '>' || prefix == '?' || prefix == '=') return;  // replies
    if (params.find_first_of("$ \"'") != std::string_view::npos) return;  // replies
    const auto n = csi_numbers(params);
    if (final == 'n') {
        if (n[0] == 0) events.status_reply();
        return;
    }
    const unsigned modifiers = modifiers_of(n);
    std::optional<KeyEvent> key;
    if (final == '~') {
        if (const auto k = key_for_tilde(n[0])) key = pressed(*k);
    } else if (final == 'R') {
        if (n.size() == 2 && n[0] == 1 && n[1] >= 2) key = pressed(Key::f3);  // modified F3; else a position report
    } else if (n.size() <= 2 && n[0] <= 1) {
        key = key_for_letter(final);
    }
    if (!key) return;
    key->modifiers |= modifiers;
    report(events, *key);
}

}  // namespace pc::terminal
