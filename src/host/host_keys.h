// The keys that belong to the person's machine, not to the toy: one table for every display.
// A key found here is carried out by the machine and never reaches the toy.
#pragma once

#include <optional>
#include <span>

#include "keys.h"

namespace pc {

enum class HostAction {
    fullscreen,
    screenshot,
    record,
    pause,
    start_over,
    share
};

struct HostKey {
    Key key;
    unsigned modifiers;  // all of these must be held; others may be too
    HostAction action;
    const char* name;  // as a person presses it
    const char* does;
};

std::span<const HostKey> host_keys();

// The action's name, as the web page calls its handler: fullscreen, screenshot, record,
// pause, start_over, share.
const char* action_name(HostAction action);

// The host's action for this key, or nothing when the key is the toy's.
std::optional<HostAction> host_action(const KeyEvent& key);

}  // namespace pc
