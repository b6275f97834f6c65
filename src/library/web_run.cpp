// The page's questions about the run, in the web build: whether a shared run is still
// being replayed, the input so far as a script (for a link or a download), and the host
// keys of its buttons. Called from the page's event handlers only, once the toy's display
// is open (never while it runs).
// Exported by name (web/web.cmake), as only the displays include the system's headers.
#include <string>

#include "machine.h"

namespace {

std::string g_input;  // the last answer of tramol_web_input_so_far

}  // namespace

extern "C" {

int tramol_web_replaying() { return pc::machine().replaying() ? 1 : 0; }

// The input so far, as a script: its size in bytes, at tramol_web_input_bytes until the next call.
int tramol_web_input_so_far()
{
    g_input = pc::machine().input_so_far();
    return static_cast<int>(g_input.size());
}

const char* tramol_web_input_bytes() { return g_input.data(); }

}  // extern "C"

namespace {

// The page's button for each host action.
const char* button_for(pc::HostAction action)
{
    switch (action) {
    case pc::HostAction::fullscreen: return "fullscreen";
    case pc::HostAction::screenshot: return "picture";
    case pc::HostAction::record: return "record";
    case pc::HostAction::pause: return "pause";
    case pc::HostAction::start_over: return "restart";
    case pc::HostAction::share: return "share";
    }
    return "";
}

std::string g_host_keys;

}  // namespace

// The host keys as the page's buttons have them: "<button id>\t<key>" a line.
extern "C" int tramol_web_host_keys()
{
    g_host_keys.clear();
    for (const pc::HostKey& key : pc::host_keys()) g_host_keys += std::string(button_for(key.action)) + "\t" + key.name + "\n";
    return static_cast<int>(g_host_keys.size());
}

extern "C" const char* tramol_web_host_keys_text() { return g_host_keys.data(); }
