// The host's keys: the one table that decides which keys are the host's, not the toy's.
#include <gtest/gtest.h>

#include "host_keys.h"

namespace {

// Checks chosen keys against expected actions, then runs the table's own entries back through
// host_action().
TEST(HostKeys, TheTableDecidesAndEveryOtherKeyIsTheToys)
{
    using pc::HostAction;
    using pc::Key;
    // An empty action means that the key goes to the toy. Extra modifiers do not matter, as F11
    // with Shift shows, but a required one does: Enter is the host's with Alt and the toy's
    // without.
    struct Case {
        pc::KeyEvent key;
        std::optional<HostAction> action;
    } cases[] = {
        {pc::pressed(Key::f11), HostAction::fullscreen},
        {pc::pressed(Key::f11, pc::kShift), HostAction::fullscreen},
        {pc::pressed(Key::enter, pc::kAlt), HostAction::fullscreen},
        {pc::pressed(Key::enter, pc::kAlt | pc::kCtrl), HostAction::fullscreen},
        {pc::pressed(Key::f12), HostAction::screenshot},
        {pc::pressed(Key::f9), HostAction::record},
        {pc::pressed(Key::pause), HostAction::pause},
        {pc::pressed(Key::f8), HostAction::pause},
        {pc::pressed(Key::f5), HostAction::start_over},
        {pc::pressed(Key::f2), HostAction::share},
        {pc::pressed(Key::enter), std::nullopt},
        {pc::pressed(Key::f1), std::nullopt},
        {pc::pressed(Key::f10), std::nullopt},
        {pc::typed('f'), std::nullopt},
        {pc::typed('q', pc::kAlt), std::nullopt},
        {pc::pressed(Key::escape, pc::kAlt), std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(pc::host_action(c.key), c.action) << static_cast<int>(c.key.key);
    // Would fail if an entry were hidden by another that matches the same key with a different
    // action.
    for (const pc::HostKey& host : pc::host_keys())
        EXPECT_EQ(pc::host_action(pc::pressed(host.key, host.modifiers)), host.action);
}

}  // namespace
