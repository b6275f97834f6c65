/*
 * Matches key events against a small table of fullscreen shortcuts.
 */
#include "host_keys.h"

namespace pc {

namespace {

constexpr HostKey kHostKeys[] = {
    {Key::enter, kAlt, HostAction::fullscreen, "Alt+Enter", "fullscreen on and off"},
    {Key::f11, 0, HostAction::fullscreen, "F11", "fullscreen on and off"},
};

}  // namespace

std::span<const HostKey> host_keys() { return kHostKeys; }

std::optional<HostAction> host_action(const KeyEvent& key)
{
    // Every modifier the row asks for must be held, others may be: Ctrl+Alt+Enter matches, plain
    // Enter does not.
    for (const HostKey& host : kHostKeys)
        if (key.key == host.key && (key.modifiers & host.modifiers) == host.modifiers) return host.action;
    return std::nullopt;
}

}  // namespace pc
