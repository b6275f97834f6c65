// The TRAMOL_* environment settings, read once at start-up. A value that is not accepted
// ends the program with one line naming the setting, the value and what is accepted.
#pragma once

#include <span>
#include <string>

namespace pc {

enum class VideoChoice { automatic, window, terminal, headless };

struct Settings {
    VideoChoice video = VideoChoice::automatic;
    bool mouse_installed = true;
    std::string frames_dir;  // empty: no frame files
    std::string input_path;  // empty: no input script
    bool integer_scaling = false;  // the window scales by whole multiples only
    std::string record_path;        // TRAMOL_RECORD: a GIF of the run
    bool record_raw = false;        // TRAMOL_RECORD_SHAPE=raw: 640 x 350 instead of 640 x 480
    std::string screenshot_path;    // TRAMOL_SCREENSHOT: the page on screen at the end
    std::string record_input_path;  // TRAMOL_RECORD_INPUT: the input of a live run, as a script
    std::string save_dir = ".";     // TRAMOL_SAVE_DIR: where the host keys save pictures and recordings
};

Settings read_settings();

// What each setting is for, as --help shows it: one row a setting, so a new setting is one
// new row here (and a paragraph in the manual page).
struct SettingHelp {
    const char* name;
    const char* values;
    const char* meaning;
};
std::span<const SettingHelp> settings_help();

// One line on stderr, prefixed with the program's name, then exit status 2: how a
// person's mistake (a bad setting, a bad script) ends a run.
[[noreturn]] void refuse(const std::string& message);

}  // namespace pc
