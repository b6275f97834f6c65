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
    {"TRAMOL_RECORD", "a file",
     "an animated GIF of the run, written as it goes: the 16 colours on screen exactly, only what changed in each "
     "frame, no frame shorter than 2/100 s, as long as the run it shows."},
    {"TRAMOL_RECORD_SHAPE", "monitor or raw",
     "the recordings' shape. monitor, the default: 640 x 480, the 4:3 a monitor showed, rows repeated in a fixed "
     "pattern. raw: 640 x 350, pixels as in the frame files."},
    {"TRAMOL_SCREENSHOT", "a file", "the page on screen when the run ends, as a PNG like the frame files."},
    {"TRAMOL_RECORD_INPUT", "a file",
     "the input the toy saw in a live run (window or terminal), as an input script: played in the headless "
     "display it gives the frames the live run showed."},
    {"TRAMOL_SAVE_DIR", "a folder",
     "where F12 saves numbered screenshots and F9 numbered recordings; the current folder by default."},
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

bool record_raw()
{
    const std::string value = variable("TRAMOL_RECORD_SHAPE");
    if (value.empty() || value == "monitor") return false;
    if (value == "raw") return true;
    refuse("TRAMOL_RECORD_SHAPE='" + value + "' is not accepted; use monitor (640 x 480, the default) or raw (640 x 350), or leave it unset");
}

std::string save_dir()
{
    const std::string value = variable("TRAMOL_SAVE_DIR");
    return value.empty() ? "." : value;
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
    settings.record_path = variable("TRAMOL_RECORD");
    settings.record_raw = record_raw();
    settings.screenshot_path = variable("TRAMOL_SCREENSHOT");
    settings.record_input_path = variable("TRAMOL_RECORD_INPUT");
    settings.save_dir = save_dir();
    return settings;
}

void refuse(const std::string& message)
{
    std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, message.c_str());
    std::exit(2);
}

}  // namespace pc
