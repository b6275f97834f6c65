// The TRAMOL_* environment settings, read once at start-up. A value that is not accepted
// ends the program with one line naming the setting, the value and what is accepted. An
// empty value is the same as leaving the variable unset.
#pragma once

#include <cstddef>
#include <functional>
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

// One line on stderr, prefixed with the program's name, then exit status 2: how a
// person's mistake (a bad setting, a bad script) ends a run.
[[noreturn]] void refuse(const std::string& message);

}  // namespace pc
