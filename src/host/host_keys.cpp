/*
 * Looks a pressed key up in a constant table and answers with the host's action, or with nothing
 * when the key is left to the toy. The same rows are handed out whole, labels included, and a
 * second table turns an action into its text name.
 */
#include "host_keys.h"

namespace pc {

namespace {

constexpr HostKey kHostKeys[] = {
    {Key::enter, kAlt, HostAction::fullscreen, "Alt+Enter", "fullscreen on and off"},
    {Key::f11, 0, HostAction::fullscreen, "F11", "fullscreen on and off"},
    {Key::f12, 0, HostAction::screenshot, "F12",
     "save the picture as a numbered PNG, in the shape of TRAMOL_RECORD_SHAPE (TRAMOL_SAVE_DIR, the current folder by default)"},
    {Key::f9, 0, HostAction::record, "F9", "start, and stop, recording a numbered GIF in the same folder"},
    {Key::pause, 0, HostAction::pause, "Pause", "pause the toy, and go on"},
    {Key::f8, 0, HostAction::pause, "F8", "pause the toy, and go on (for keyboards without Pause)"},
    {Key::f5, 0, HostAction::start_over, "F5", "start the toy over from its first frame"},
    {Key::f2, 0, HostAction::share, "F2", "share the run so far as a link (the web page)"},
};

struct ActionName {
    HostAction action;
    const char* name;
};
constexpr ActionName kActionNames[] = {
    {HostAction::fullscreen, "fullscreen"}, {HostAction::screenshot, "screenshot"}, {HostAction::record, "record"},
    {HostAction::pause, "pause"},           {HostAction::start_over, "start_over"}, {HostAction::share, "share"},
};

}  // namespace

std::span<const HostKey> host_keys() { return kHostKeys; }

const char* action_name(HostAction action)
{
    for (const ActionName& named : kActionNames)
        if (named.action == action) return named.name;
    // Reached only by an action without a row in kActionNames, so a new HostAction needs a row
    // there too.
    return "";
}

std::optional<HostAction> host_action(const KeyEvent& key)
{
    // The first matching row wins. Extra modifiers do no harm: Alt+Shift+Enter is fullscreen,
    // plain Enter is not, and a row with 0 matches whatever is held.
    for (const HostKey& host : kHostKeys)
        if (key.key == host.key && (key.modifiers & host.modifiers) == host.modifiers) return host.action;
    return std::nullopt;
}

}  // namespace pc
