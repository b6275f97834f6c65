// The page's questions about the run, in the web build: whether a shared run is still
// being replayed, the input so far as a script (for a link or a download), and the host
// keys of its buttons. Called from the page's event handlers only, once the toy's display
// is open (never while it runs).
// Exported by name (web/web.cmake), as only the displays include the system's headers.
#include <string>

#include "host_keys.h"
#include "installed_machine.h"

namespace {

std::string g_input;  // the last answer of tramol_web_input_so_far

}  // namespace

extern "C" {

int tramol_web_replaying() { return pc::library::machine().replaying() ? 1 : 0; }

// The input so far, as a script: its size in bytes, at tramol_web_input_bytes until the next call.
int tramol_web_input_so_far()
{
    g_input = pc::library::machine().input_so_far();
    return static_cast<int>(g_input.size());
}

const char* tramol_web_input_bytes() { return g_input.data(); }

}  // extern "C"

namespace {

std::string g_host_keys;

}  // namespace

// The host keys by their actions' names, for the page's buttons: "<action>\t<key>" a line.
extern "C" int tramol_web_host_keys()
{
    g_host_keys.clear();
    for (const pc::HostKey& key : pc::host_keys())
        g_host_keys += std::string(pc::action_name(key.action)) + "\t" + key.name + "\n";
    return static_cast<int>(g_host_keys.size());
}

extern "C" const char* tramol_web_host_keys_text() { return g_host_keys.data(); }
