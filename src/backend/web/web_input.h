// The page's input in the emulated PC's terms: a key as the browser names it
// (KeyboardEvent.key) in the keyboard's vocabulary, and the pointer over the canvas as the
// mouse driver's position, mapped as the window maps it. No browser here: text in, values out.
#pragma once

#include <optional>
#include <string_view>
#include <utility>

#include "keys.h"

namespace pc::web {

// A key pressed, from the browser's name for it (UTF-8) and the modifiers held (Modifier
// bits); nothing for keys that give the toy nothing (modifiers alone, dead keys, unknown
// names). Text comes without modifiers, as the window's text does, except Ctrl with a letter.
std::optional<KeyEvent> key_event(std::string_view key, unsigned modifiers);

// The pointer at (x, y) CSS pixels from the canvas's top left corner, on a canvas of w x h
// device pixels with `ratio` device pixels a CSS pixel: the driver's position.
std::pair<int, int> pointer_position(double x, double y, double ratio, int w, int h);

}  // namespace pc::web
