/*
 * Turns SDL key presses, text input and button state into the values an InputSink takes. The
 * display's poll passes key-down events to key_event and text events to report_text, so a key that
 * types a character must give nothing from key_event, or it would arrive twice. Nothing is
 * remembered between calls.
 */
#include "sdl_input.h"

#include <string_view>

#include "utf8.h"

namespace pc::window {

// Keys with a fixed meaning are tested first, then Ctrl with a letter, then the keypad, which
// depends on Num Lock. SDL's letter codes are lower case even with Shift held, so Ctrl+Shift+A
// gives 'a' with both modifiers.
std::optional<KeyEvent> key_event(const SDL_Keysym& keysym)
{
    const Uint16 mods = keysym.mod;
    const unsigned modifiers = ((mods & KMOD_SHIFT) ? unsigned{kShift} : 0u) | ((mods & KMOD_CTRL) ? unsigned{kCtrl} : 0u) |
        ((mods & KMOD_ALT) ? unsigned{kAlt} : 0u);
    const SDL_Keycode key = keysym.sym;
    // SDL numbers F1 to F12 consecutively, so the distance from F1 gives the number: F5 is 1 + 4 =
    // 5.
    if (key >= SDLK_F1 && key <= SDLK_F12) return pressed(function_key(1 + static_cast<int>(key - SDLK_F1)), modifiers);
    switch (key) {
    case SDLK_ESCAPE: return pressed(Key::escape, modifiers);
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return pressed(Key::enter, modifiers);
    case SDLK_BACKSPACE: return pressed(Key::backspace, modifiers);
    case SDLK_TAB: return pressed(Key::tab, modifiers);
    case SDLK_PAUSE: return pressed(Key::pause, modifiers);
    case SDLK_HOME: return pressed(Key::home, modifiers);
    case SDLK_UP: return pressed(Key::up, modifiers);
    case SDLK_PAGEUP: return pressed(Key::page_up, modifiers);
    case SDLK_LEFT: return pressed(Key::left, modifiers);
    case SDLK_RIGHT: return pressed(Key::right, modifiers);
    case SDLK_END: return pressed(Key::end, modifiers);
    case SDLK_DOWN: return pressed(Key::down, modifiers);
    case SDLK_PAGEDOWN: return pressed(Key::page_down, modifiers);
    case SDLK_INSERT: return pressed(Key::insert, modifiers);
    case SDLK_DELETE: return pressed(Key::del, modifiers);
    default: break;
    }
    // Ctrl with a letter types no text: the key is the letter with Ctrl.
    if ((mods & KMOD_CTRL) && !(mods & (KMOD_ALT | KMOD_MODE)) && key >= SDLK_a && key <= SDLK_z)
        return typed(static_cast<char32_t>(key), modifiers);
    if (mods & KMOD_NUM) return std::nullopt;  // the keypad types digits, which come as text
    // Reached only with Num Lock off. Keypad 5 and the operators have no case here and give
    // nothing.
    switch (key) {
    case SDLK_KP_7: return pressed(Key::home, modifiers);
    case SDLK_KP_8: return pressed(Key::up, modifiers);
    case SDLK_KP_9: return pressed(Key::page_up, modifiers);
    case SDLK_KP_4: return pressed(Key::left, modifiers);
    case SDLK_KP_6: return pressed(Key::right, modifiers);
    case SDLK_KP_1: return pressed(Key::end, modifiers);
    case SDLK_KP_2: return pressed(Key::down, modifiers);
    case SDLK_KP_3: return pressed(Key::page_down, modifiers);
    case SDLK_KP_0: return pressed(Key::insert, modifiers);
    case SDLK_KP_PERIOD: return pressed(Key::del, modifiers);
    default: return std::nullopt;
    }
}

void report_text(const char* text, InputSink& sink)
{
    for (std::string_view rest = text; !rest.empty();) {
        const utf8::Decoded decoded = utf8::decode(rest);
        rest.remove_prefix(decoded.length);
        // Malformed bytes are stepped over, and the characters after them still arrive.
        if (decoded.status == utf8::Decoded::Status::character) sink.key_pressed(typed(decoded.character));
    }
}

int button_mask(Uint32 held)
{
    // SDL's bits run left, middle, right, so the last two swap: left and right held is 5 in SDL
    // and 1 | 2 = 3 here.
    return ((held & SDL_BUTTON_LMASK) ? 1 : 0) | ((held & SDL_BUTTON_RMASK) ? 2 : 0) | ((held & SDL_BUTTON_MMASK) ? 4 : 0);
}

}  // namespace pc::window
