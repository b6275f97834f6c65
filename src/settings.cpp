#include "settings.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace pc {

namespace {

constexpr SettingHelp kSettingsHelp[] = {
    {"TRAMOL_VIDEO", "window, terminal or headless",
     "the display. Unset: the window when this build has one and a display server answers, else the terminal "
     "when standard input and output are terminals."},
    {"TRAMOL_INPUT", "a file",
     "the input script of the headless display (below); without one a headless run ends at once."},
    {"TRAMOL_FRAMES", "a directory",
     "every page shown is written there as 000001.png, 000002.png, ...: 8-bit indexed PNGs whose pixel values "
     "are the colour indices 0..15 and whose palette holds the colours shown at that moment. Made when missing; "
     "files of an earlier run are overwritten. Works with every display."},
    {"TRAMOL_SCALE", "sharp or integer",
     "how the window scales the picture. sharp, the default: it fills the window at 4:3, each pixel repeated a whole number "
     "of times, then smoothly resized. integer: every pixel is a block of whole screen pixels, the largest that "
     "fits, nearest to 4:3; nothing is smoothed."},
    {"TRAMOL_MOUSE", "none",
     "emulate a PC without a mouse driver: the dragged point stays where the toy placed it."},
};

std::string variable(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

VideoChoice video_choice()
{
    const std::string value = variable("TRAMOL_VIDEO");
    if (value.empty()) return VideoChoice::automatic;
    if (value == "window") return VideoChoice::window;
    if (value == "terminal") return VideoChoice::terminal;
    if (value == "headless") return VideoChoice::headless;
    refuse("TRAMOL_VIDEO='" + value + "' is not accepted; use window, terminal or headless (or leave it unset)");
}

bool mouse_installed()
{
    const std::string value = variable("TRAMOL_MOUSE");
    if (value.empty()) return true;
    if (value == "none") return false;
    refuse("TRAMOL_MOUSE='" + value + "' is not accepted; use none (no mouse driver) or leave it unset");
}

bool integer_scaling()
{
    const std::string value = variable("TRAMOL_SCALE");
    if (value.empty() || value == "sharp") return false;
    if (value == "integer") return true;
    refuse("TRAMOL_SCALE='" + value + "' is not accepted; use sharp (the default) or integer (whole multiples only), or leave it unset");
}

}  // namespace

std::span<const SettingHelp> settings_help() { return kSettingsHelp; }

Settings read_settings()
{
    Settings settings;
    settings.video = video_choice();
    settings.mouse_installed = mouse_installed();
    settings.frames_dir = variable("TRAMOL_FRAMES");
    settings.input_path = variable("TRAMOL_INPUT");
    settings.integer_scaling = integer_scaling();
    return settings;
}

void refuse(const std::string& message)
{
    std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, message.c_str());
    std::exit(2);
}

}  // namespace pc
