// The TRAMOL_* environment settings, read once at start-up. A value that is not accepted
// ends the program with one line naming the setting, the value and what is accepted. An
// empty value is the same as leaving the variable unset.
#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <variant>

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
    std::string terminal_picture;   // TRAMOL_TERMINAL_PICTURE: cells, sixel or kitty; empty: as the terminal answers
};

// What a path setting may hold: what the system takes as a path, without control bytes.
inline constexpr std::size_t kMaxPathBytes = 4095;
inline constexpr std::size_t kMaxNameBytes = 255;  // each name between the slashes

// Where the settings come from: a variable's value, or nullptr when it is unset.
using Lookup = std::function<const char*(const char* name)>;

// The settings, or the one-line message refusing the first value that is not accepted.
std::variant<Settings, std::string> parse_settings(const Lookup& lookup);

// The settings of this process's environment; a value not accepted is refused (exit 2).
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
