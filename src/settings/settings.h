// The TRAMOL_* environment settings, read once at start-up by the entry point. An empty
// value is the same as leaving the variable unset.
//
// Each setting is one row of one table: its name, what it takes, what it is for (as --help
// and the manual page show it) and how its value goes into Settings. A new setting is a
// field below and a row in settings.cpp; the tests hold the manual page and the README to
// the table, and each row to a field.
#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "result.h"

namespace pc {

enum class VideoChoice {
    automatic,
    window,
    terminal,
    headless
};

struct Settings {
    VideoChoice video = VideoChoice::automatic;
    bool mouse_installed = true;
    std::string frames_dir;  // empty: no frame files
    std::string input_path;  // empty: no input script
    bool integer_scaling = false;  // the window scales by whole multiples only
    std::string record_path;  // TRAMOL_RECORD: a GIF of the run
    bool record_raw = false;  // TRAMOL_RECORD_SHAPE=raw: 640 x 350 instead of 640 x 480
    std::string screenshot_path;  // TRAMOL_SCREENSHOT: the page on screen at the end
    std::string record_input_path;  // TRAMOL_RECORD_INPUT: the input of a live run, as a script
    std::string save_dir = ".";  // TRAMOL_SAVE_DIR: where the host keys save pictures and recordings
    std::string terminal_picture;  // TRAMOL_TERMINAL_PICTURE: cells, sixel or kitty; empty: as the terminal answers
    bool operator==(const Settings&) const = default;
};

struct Setting {
    const char* name;
    const char* values;  // what it takes, in a few words
    const char* meaning;  // what it is for
    const char* example;  // a value it takes that is not its default (tests and fuzzing)
    // Takes a value (never empty) into `into`, or refuses it in one line that names the
    // setting, the value and what is accepted.
    Problem (*take)(const char* name, std::string_view value, Settings& into);
};

std::span<const Setting> settings_table();

// What a path setting may hold: what the system takes as a path, without control bytes.
inline constexpr std::size_t kMaxPathBytes = 4095;
inline constexpr std::size_t kMaxNameBytes = 255;  // each name between the slashes

// Where the settings come from: a variable's value, or nullptr when it is unset.
using Lookup = std::function<const char*(const char* name)>;

// The settings, or the refusal of the first value (in the table's order) not accepted.
Result<Settings> parse_settings(const Lookup& lookup);

// A line for each variable of `environment` ("NAME=value" entries) that is named like a
// setting but is none, naming the setting nearest to it: a misspelt setting would otherwise
// be ignored without a word.
std::vector<std::string> unknown_settings(std::span<const char* const> environment);

}  // namespace pc
