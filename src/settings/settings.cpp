/*
 * Reads the settings through one table, whose rows carry a setting's name, help text, example and
 * the function that stores its value. parse_settings walks the rows in order, skips the variables
 * that are unset or empty, and lets each row's function check the value and write its field,
 * stopping at the first refusal. Those functions share two routes: choose for a fixed set of
 * words, and take_path, with take_picture_path on top of it, for paths. unknown_settings uses the
 * same names to find misspelt variables, suggesting the row with the smallest edit distance.
 */
#include "settings.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "quoting.h"

namespace pc {

namespace {

Failure not_accepted(std::string_view name, std::string_view value, std::string_view use)
{
    return {std::string(name) + "=" + quoted(value) + " is not accepted; " + std::string(use)};
}

// A setting that takes one of a few words.
template <class T>
struct Word {
    std::string_view word;
    T value;
};

// T is what the word list holds and Field what Settings holds. They differ for the terminal
// picture, where a string_view is turned into a std::string. The array's length is deduced, so
// adding a word needs no count. Without a match the field keeps its earlier value.
template <class T, class Field, std::size_t N>
Problem choose(const char* name, std::string_view value, const Word<T> (&words)[N], Field& field, std::string_view use)
{
    for (const auto& w : words)
        if (value == w.word) {
            field = Field(w.value);
            return std::nullopt;
        }
    return not_accepted(name, value, use).reason;
}

// VideoChoice::automatic has no word: it is what remains when the variable is unset or empty.
constexpr Word<VideoChoice> kVideoWords[] = {
    {"window", VideoChoice::window}, {"terminal", VideoChoice::terminal}, {"headless", VideoChoice::headless}};
// The default has a word too, so stating it outright is accepted and gives the same result as
// leaving the variable unset.
constexpr Word<bool> kScaleWords[] = {{"sharp", false}, {"integer", true}};
constexpr Word<bool> kMouseWords[] = {{"none", false}};
constexpr Word<bool> kShapeWords[] = {{"monitor", false}, {"raw", true}};
constexpr Word<std::string_view> kTerminalPictureWords[] = {{"cells", "cells"}, {"sixel", "sixel"}, {"kitty", "kitty"}};

// Why a path is not one the system could take, or nothing.
std::optional<std::string> path_problem(std::string_view path)
{
    if (path.size() > kMaxPathBytes) return "it is " + std::to_string(path.size()) + " bytes long";
    // Bytes are compared unsigned so that UTF-8 names, whose bytes are 0x80 and above, are not
    // taken for control characters where char is signed.
    for (char c : path)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return std::string("it holds control characters");
    // Checks each name between slashes on its own: a path of 300 bytes passes as two names of
    // about 150, but not as a single name.
    for (std::size_t start = 0; start < path.size();) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        if (end - start > kMaxNameBytes)
            return "its name " + quoted(path.substr(start, end - start)) + " is longer than " + std::to_string(kMaxNameBytes) +
                " bytes";
        start = end + 1;
    }
    return std::nullopt;
}

Problem take_path(const char* name, std::string_view value, std::string_view what, std::string& field)
{
    if (const auto problem = path_problem(value))
        return std::string(name) + "=" + quoted(value) + " is not accepted (" + *problem + "); use " + std::string(what) +
            " of at most " + std::to_string(kMaxPathBytes) + " bytes, each name in it at most " + std::to_string(kMaxNameBytes) +
            ", without control characters (or leave it unset)";
    // Stored only after the check, so a refused path leaves the field as it was.
    field = std::string(value);
    return std::nullopt;
}

// A file that holds a picture of one kind: a name ending in another picture's or a video's
// extension is surely a mistake (TRAMOL_RECORD=run.png would give a GIF named .png).
Problem take_picture_path(const char* name, std::string_view value, std::string_view what, std::string_view extension,
                          std::string& field)
{
    static constexpr std::string_view kPictureExtensions[] = {".gif", ".png",  ".jpg",  ".jpeg", ".bmp", ".webp",
                                                              ".tif", ".tiff", ".apng", ".webm", ".mp4", ".avi"};
    // The general path rules come first. When they pass, the field already holds the value before
    // its extension has been looked at.
    if (auto problem = take_path(name, value, "a file path", field)) return problem;
    const std::size_t dot = value.rfind('.');
    // A dot counts only in the last name: in "out.png/run" a slash follows the dot, so the path
    // has no extension and is accepted.
    if (dot == std::string_view::npos || value.find('/', dot) != std::string_view::npos) return std::nullopt;
    std::string given(value.substr(dot));
    // Lowers ASCII letters only, independent of the locale, so "run.PNG" is caught like "run.png".
    for (char& c : given)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    // One list serves both kinds because the wanted extension is skipped: for a recording ".gif"
    // passes and ".png" is refused, for a screenshot the reverse. An extension outside the list,
    // such as ".out", is accepted.
    for (std::string_view other : kPictureExtensions)
        if (given == other && other != extension) {
            // Undoes the store made by take_path, so that a refusal leaves no path behind.
            field.clear();
            return not_accepted(name, value,
                                std::string(what) + ": name it with " + std::string(extension) + " (or leave it unset)")
                .reason;
        }
    return std::nullopt;
}

// The order of the rows decides which refusal is reported when several values are wrong. The
// lambdas capture nothing, so they convert to the plain function pointers a constexpr table can
// hold; each must write to the Settings it is given.
constexpr Setting kSettings[] = {
    {"TRAMOL_VIDEO", "window, terminal or headless",
     "the display. Unset: the window when this build has one and a display server answers, else the terminal "
     "when standard input and output are terminals.",
     "headless",
     [](const char* name, std::string_view value, Settings& s) {
         return choose(name, value, kVideoWords, s.video, "use window, terminal or headless (or leave it unset)");
     }},
    {"TRAMOL_INPUT", "a file", "the input script of the headless display (below); without one a headless run ends at once.",
     "drag.txt",
     [](const char* name, std::string_view value, Settings& s) { return take_path(name, value, "a file path", s.input_path); }},
    {"TRAMOL_FRAMES", "a directory",
     "every page shown is written there as 000001.png, 000002.png, ...: 8-bit indexed PNGs whose pixel values "
     "are the colour indices 0..15 and whose palette holds the colours shown at that moment. Made when missing; "
     "files of an earlier run are overwritten. Works with every display.",
     "frames",
     [](const char* name, std::string_view value, Settings& s) {
         return take_path(name, value, "a directory path", s.frames_dir);
     }},
    {"TRAMOL_SCALE", "sharp or integer",
     "how the window scales the picture. sharp, the default: it fills the window at 4:3, each pixel repeated a whole number "
     "of times, then smoothly resized. integer: every pixel is a block of whole screen pixels, the largest that "
     "fits, nearest to 4:3; nothing is smoothed.",
     "integer",
     [](const char* name, std::string_view value, Settings& s) {
         return choose(name, value, kScaleWords, s.integer_scaling,
                       "use sharp (the default) or integer (whole multiples only), or leave it unset");
     }},
    {"TRAMOL_MOUSE", "none", "emulate a PC without a mouse driver: the dragged point stays where the toy placed it.", "none",
     [](const char* name, std::string_view value, Settings& s) {
         return choose(name, value, kMouseWords, s.mouse_installed, "use none (no mouse driver) or leave it unset");
     }},
    {"TRAMOL_RECORD", "a .gif file",
     "an animated GIF of the run, written as it goes: the 16 colours on screen exactly, only what changed in each "
     "frame, no frame shorter than 2/100 s, as long as the run it shows.",
     "run.gif",
     [](const char* name, std::string_view value, Settings& s) {
         return take_picture_path(name, value, "a recording is a GIF", ".gif", s.record_path);
     }},
    {"TRAMOL_RECORD_SHAPE", "monitor or raw",
     "the shape of the recordings and of F12's pictures. monitor, the default: 640 x 480, the 4:3 a monitor showed, "
     "rows repeated in a fixed pattern. raw: 640 x 350, pixels as in the frame files.",
     "raw",
     [](const char* name, std::string_view value, Settings& s) {
         return choose(name, value, kShapeWords, s.record_raw,
                       "use monitor (640 x 480, the default) or raw (640 x 350), or leave it unset");
     }},
    {"TRAMOL_SCREENSHOT", "a .png file", "the page on screen when the run ends, as a PNG like the frame files.", "last.png",
     [](const char* name, std::string_view value, Settings& s) {
         return take_picture_path(name, value, "a screenshot is a PNG", ".png", s.screenshot_path);
     }},
    {"TRAMOL_RECORD_INPUT", "a file",
     "the input the toy saw in a live run (window or terminal), as an input script: played in the headless "
     "display it gives the frames the live run showed.",
     "played.txt",
     [](const char* name, std::string_view value, Settings& s) {
         return take_path(name, value, "a file path", s.record_input_path);
     }},
    {"TRAMOL_SAVE_DIR", "a folder",
     "where F12 saves numbered screenshots and F9 numbered recordings; the current folder by default.", "/tmp",
     [](const char* name, std::string_view value, Settings& s) { return take_path(name, value, "a folder path", s.save_dir); }},
    {"TRAMOL_TERMINAL_PICTURE", "cells, sixel or kitty",
     "how the terminal display draws: cells of half blocks, sixel images or the kitty graphics protocol. Unset: "
     "kitty or sixel where the terminal says it has them (not inside tmux), else cells.",
     "sixel",
     [](const char* name, std::string_view value, Settings& s) {
         return choose(name, value, kTerminalPictureWords, s.terminal_picture, "use cells, sixel or kitty, or leave it unset");
     }},
};

// Variables without this prefix belong to other programs and are not examined, so a typo within
// the prefix itself goes unreported.
constexpr std::string_view kPrefix = "TRAMOL_";

// The number of one-letter edits from `a` to `b`.
std::size_t edit_distance(std::string_view a, std::string_view b)
{
    // One row of the usual table is enough. After round i, row[j] is the distance from the first i
    // letters of `a` to the first j of `b`; at the start that is j insertions.
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            // Kept before it is overwritten, since the next column needs it as its diagonal.
            const std::size_t above = row[j];
            // The cheapest of dropping a letter of `a`, adding one of `b`, or matching or
            // replacing. From "ab" to "b" the row goes from 0 1 to 1 1 and then 2 1, so the
            // distance is 1.
            row[j] = std::min({above + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

const Setting& nearest_setting(std::string_view name)
{
    // Starting from the first row means there is an answer however far off the name is. The strict
    // comparison keeps the earlier row on a tie.
    const Setting* nearest = &kSettings[0];
    for (const Setting& setting : kSettings)
        if (edit_distance(name, setting.name) < edit_distance(name, nearest->name)) nearest = &setting;
    return *nearest;
}

}  // namespace

std::span<const Setting> settings_table() { return kSettings; }

std::vector<std::string> unknown_settings(std::span<const char* const> environment)
{
    std::vector<std::string> lines;
    // Entries must not be null, since a string_view cannot be made from a null pointer: the null
    // that ends an environ array has to stay outside the span.
    for (const char* entry : environment) {
        const std::string_view text = entry;
        if (!text.starts_with(kPrefix)) continue;
        // Without an equals sign find gives npos, and the whole entry is taken as the name.
        const std::string_view name = text.substr(0, text.find('='));
        const bool known =
            std::any_of(std::begin(kSettings), std::end(kSettings), [&](const Setting& setting) { return name == setting.name; });
        if (known) continue;
        // For "TRAMOL_SCAL=integer" the name is TRAMOL_SCAL, one letter from TRAMOL_SCALE, which
        // is suggested. The value is not shown.
        lines.push_back(quoted(name) + " is no setting and is ignored; did you mean " + nearest_setting(name).name +
                        "? (the settings: --help)");
    }
    return lines;
}

Result<Settings> parse_settings(const Lookup& lookup)
{
    Settings settings;
    for (const Setting& setting : kSettings) {
        const char* value = lookup(setting.name);
        // Skipping empty values here keeps the defaults in place, "." for the save folder among
        // them, and upholds the promise that take is not given an empty value.
        if (!value || !*value) continue;
        // Settings filled by earlier rows are dropped with the refusal, so a caller gets either a
        // complete result or none.
        if (auto refusal = setting.take(setting.name, value, settings)) return Failure{std::move(*refusal)};
    }
    return settings;
}

}  // namespace pc
