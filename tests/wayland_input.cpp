// The tests' input on a Wayland compositor: a virtual pointer and, when asked, a virtual
// keyboard, made through the compositor's virtual input protocols and kept for the whole run
// (a keyboard made for every key would lose keys while the compositor switches to it).
// Commands come on standard input, one a line; each is answered "ok" once the compositor has
// seen it, or "error: ..." on standard error with status 1.
//
//   wayland_input <width> <height>      the output's size, in the compositor's units
//   keyboard                            plug the keyboard in
//   move <x> <y>                        the pointer to (x, y) on the output
//   button <down|up> [left|right|middle]
//   key <name>                          press and release a key: an XKB keysym name (a,
//                                       Return, F11, KP_Enter, Shift_L) with any of shift+,
//                                       ctrl+, alt+ before it
#include <linux/input-event-codes.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "virtual_input-client-protocol.h"

namespace {

[[noreturn]] void fail(const std::string& why)
{
    std::fprintf(stderr, "wayland_input: error: %s\n", why.c_str());
    std::exit(1);
}

std::uint32_t now_ms()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<std::uint32_t>(t.tv_sec * 1000 + t.tv_nsec / 1000000);
}

struct Globals {
    wl_seat* seat = nullptr;
    zwlr_virtual_pointer_manager_v1* pointers = nullptr;
    zwp_virtual_keyboard_manager_v1* keyboards = nullptr;
};

void on_global(void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t)
{
    auto* g = static_cast<Globals*>(data);
    if (std::strcmp(interface, wl_seat_interface.name) == 0 && !g->seat)
        g->seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    if (std::strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0)
        g->pointers = static_cast<zwlr_virtual_pointer_manager_v1*>(
            wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1));
    if (std::strcmp(interface, zwp_virtual_keyboard_manager_v1_interface.name) == 0)
        g->keyboards = static_cast<zwp_virtual_keyboard_manager_v1*>(
            wl_registry_bind(registry, name, &zwp_virtual_keyboard_manager_v1_interface, 1));
}
void on_global_remove(void*, wl_registry*, std::uint32_t) {}
const wl_registry_listener kRegistry{on_global, on_global_remove};

// The keyboard, with the default XKB keymap (evdev rules, a US layout) and its state, whose
// modifiers go to the compositor after every change (a virtual keyboard's keys do not move them).
class Keyboard {
public:
    Keyboard(zwp_virtual_keyboard_manager_v1* manager, wl_seat* seat)
    {
        context_ = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
        keymap_ = context_ ? xkb_keymap_new_from_names(context_, nullptr, XKB_KEYMAP_COMPILE_NO_FLAGS) : nullptr;
        if (!keymap_) fail("no XKB keymap (is xkb-data installed?)");
        state_ = xkb_state_new(keymap_);
        keyboard_ = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(manager, seat);
        char* text = xkb_keymap_get_as_string(keymap_, XKB_KEYMAP_FORMAT_TEXT_V1);
        const std::size_t size = std::strlen(text) + 1;
        const int fd = memfd_create("keymap", MFD_CLOEXEC);
        if (fd < 0 || write(fd, text, size) != static_cast<ssize_t>(size)) fail("cannot write the keymap");
        std::free(text);
        zwp_virtual_keyboard_v1_keymap(keyboard_, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd, static_cast<std::uint32_t>(size));
        close(fd);
    }
    ~Keyboard()
    {
        xkb_state_unref(state_);
        xkb_keymap_unref(keymap_);
        xkb_context_unref(context_);
    }
    Keyboard(const Keyboard&) = delete;
    Keyboard& operator=(const Keyboard&) = delete;

    void press(const std::string& combo)
    {
        std::vector<xkb_keycode_t> held;
        std::string rest = combo;
        for (const char* modifier : {"shift+", "ctrl+", "alt+"})
            for (std::size_t at; (at = rest.find(modifier)) == 0;) {
                rest.erase(0, std::strlen(modifier));
                held.push_back(code_of(modifier[0] == 's' ? "Shift_L" : modifier[0] == 'c' ? "Control_L" : "Alt_L").first);
            }
        const auto [code, level] = code_of(rest);
        if (level == 1) held.push_back(code_of("Shift_L").first);
        for (xkb_keycode_t m : held) send(m, true);
        send(code, true);
        send(code, false);
        for (auto m = held.rbegin(); m != held.rend(); ++m) send(*m, false);
    }

private:
    // The key giving `name`, and at which level (1: with Shift).
    std::pair<xkb_keycode_t, int> code_of(const std::string& name) const
    {
        const xkb_keysym_t wanted = xkb_keysym_from_name(name.c_str(), XKB_KEYSYM_NO_FLAGS);
        if (wanted == XKB_KEY_NoSymbol) fail("no key named '" + name + "'");
        for (int level = 0; level < 2; ++level)
            for (xkb_keycode_t code = xkb_keymap_min_keycode(keymap_); code <= xkb_keymap_max_keycode(keymap_); ++code) {
                const xkb_keysym_t* syms = nullptr;
                const int n = xkb_keymap_key_get_syms_by_level(keymap_, code, 0, static_cast<xkb_level_index_t>(level), &syms);
                for (int i = 0; i < n; ++i)
                    if (syms[i] == wanted) return {code, level};
            }
        fail("the keymap has no key for '" + name + "'");
    }

    void send(xkb_keycode_t code, bool down)
    {
        zwp_virtual_keyboard_v1_key(keyboard_, now_ms(), code - 8,
                                    down ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
        if (xkb_state_update_key(state_, code, down ? XKB_KEY_DOWN : XKB_KEY_UP) == 0) return;
        zwp_virtual_keyboard_v1_modifiers(keyboard_, xkb_state_serialize_mods(state_, XKB_STATE_MODS_DEPRESSED),
                                          xkb_state_serialize_mods(state_, XKB_STATE_MODS_LATCHED),
                                          xkb_state_serialize_mods(state_, XKB_STATE_MODS_LOCKED),
                                          xkb_state_serialize_layout(state_, XKB_STATE_LAYOUT_EFFECTIVE));
    }

    xkb_context* context_ = nullptr;
    xkb_keymap* keymap_ = nullptr;
    xkb_state* state_ = nullptr;
    zwp_virtual_keyboard_v1* keyboard_ = nullptr;
};

std::uint32_t button_code(const std::string& name)
{
    if (name.empty() || name == "left") return BTN_LEFT;
    if (name == "right") return BTN_RIGHT;
    if (name == "middle") return BTN_MIDDLE;
    fail("no button '" + name + "'");
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) fail("usage: wayland_input <output width> <output height>");
    const auto width = static_cast<std::uint32_t>(std::atoi(argv[1])), height = static_cast<std::uint32_t>(std::atoi(argv[2]));
    wl_display* display = wl_display_connect(nullptr);
    if (!display) fail("no Wayland compositor answers");
    Globals g;
    wl_registry_add_listener(wl_display_get_registry(display), &kRegistry, &g);
    wl_display_roundtrip(display);
    if (!g.seat) fail("the compositor offers no seat");
    if (!g.pointers || !g.keyboards) fail("the compositor offers no virtual pointer or keyboard");
    zwlr_virtual_pointer_v1* pointer = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(g.pointers, g.seat);
    std::optional<Keyboard> keyboard;

    for (std::string line; std::getline(std::cin, line);) {
        std::istringstream words(line);
        std::string command, a, b;
        words >> command >> a >> b;
        if (command == "keyboard") {
            if (!keyboard) keyboard.emplace(g.keyboards, g.seat);
        } else if (command == "move") {
            zwlr_virtual_pointer_v1_motion_absolute(pointer, now_ms(), static_cast<std::uint32_t>(std::atoi(a.c_str())),
                                                    static_cast<std::uint32_t>(std::atoi(b.c_str())), width, height);
            zwlr_virtual_pointer_v1_frame(pointer);
        } else if (command == "button") {
            zwlr_virtual_pointer_v1_button(pointer, now_ms(), button_code(b),
                                           a == "down" ? WL_POINTER_BUTTON_STATE_PRESSED : WL_POINTER_BUTTON_STATE_RELEASED);
            zwlr_virtual_pointer_v1_frame(pointer);
        } else if (command == "key") {
            if (!keyboard) fail("no keyboard yet: send 'keyboard' first");
            keyboard->press(a);
        } else if (!command.empty()) {
            fail("unknown command '" + command + "'");
        }
        if (wl_display_roundtrip(display) < 0) fail("the compositor went away");
        std::printf("ok\n");
        std::fflush(stdout);
    }
    keyboard.reset();
    wl_display_disconnect(display);
    return 0;
}
