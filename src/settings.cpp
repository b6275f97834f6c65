#include "settings.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace pc {

namespace {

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
