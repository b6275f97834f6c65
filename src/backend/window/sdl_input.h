// The window's input: SDL's keys and text in the keyboard's vocabulary, and its buttons as
// the mouse driver's mask.
#pragma once

#include <SDL.h>

#include <optional>

#include "display.h"

namespace pc::window {

// A key pressed, in the keyboard's vocabulary; nothing for keys that type text (that comes
// as text) and for modifiers alone.
std::optional<KeyEvent> key_event(const SDL_Keysym& keysym);

// Typed text, one character a key.
void report_text(const char* text, InputSink& sink);

// The buttons held, as the driver's mask: 1 left, 2 right, 4 middle.
int button_mask(Uint32 held);

}  // namespace pc::window
