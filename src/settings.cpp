/*
 * Turns the environment into a checked Settings. parse_settings asks the lookup for each variable,
 * hands the text to a small parser for that kind of value, and passes the answer to one local
 * helper that either stores it or remembers the refusal. read_settings runs this over the real
 * environment and ends the process on a refusal. The help table is separate data that the parsers
 * do not consult, so its wording and the words they accept have to be changed together.
 */
#include "settings.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "quoting.h"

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
    {"TRAMOL_TERMINAL_PICTURE", "cells, sixel or kitty",
     "how the terminal display draws: cells of half blocks, sixel images or the kitty graphics protocol. Unset: "
     "kitty or sixel where the terminal says it has them (not inside tmux), else cells."},
};

// The message refusing a value.
struct Refusal {
    // Wrapped in a type of its own so that Parsed<std::string> has two different alternatives;
    // with a bare string for both, picking the refusal out by its type would not compile.
    std::string message;
};

// A setting's value, or its refusal.
template <class T>
using Parsed = std::variant<T, Refusal>;

// TRAMOL_MOUSE set to off gives "TRAMOL_MOUSE='off' is not accepted; use none ...". The value goes
// through quoted, which escapes control bytes and cuts long text, so the message stays one line
// whatever was set.
Refusal not_accepted(std::string_view name, std::string_view value, std::string_view use)
{
    return {std::string(name) + "=" + quoted(value) + " is not accepted; " + std::string(use)};
}

Parsed<VideoChoice> video_choice(std::string_view value)
{
    // Unset and empty both arrive here as empty text. The words below are compared exactly, so
    // "Window" is refused.
    if (value.empty()) return VideoChoice::automatic;
    if (value == "window") return VideoChoice::window;
    if (value == "terminal") return VideoChoice::terminal;
    if (value == "headless") return VideoChoice::headless;
    return not_accepted("TRAMOL_VIDEO", value, "use window, terminal or headless (or leave it unset)");
}

Parsed<bool> mouse_installed(std::string_view value)
{
    // The setting can only take the mouse away: no word turns it on, and "yes" is refused like any
    // other unknown value.
    if (value.empty()) return true;
    if (value == "none") return false;
    return not_accepted("TRAMOL_MOUSE", value, "use none (no mouse driver) or leave it unset");
}

Parsed<bool> integer_scaling(std::string_view value)
{
    if (value.empty() || value == "sharp") return false;
    if (value == "integer") return true;
    return not_accepted("TRAMOL_SCALE", value,
                        "use sharp (the default) or integer (whole multiples only), or leave it unset");
}

// Why a path is not one the system could take, or nothing.
std::optional<std::string> path_problem(std::string_view path)
{
    if (path.size() > kMaxPathBytes) return "it is " + std::to_string(path.size()) + " bytes long";
    // The cast matters where char is signed: the bytes of a UTF-8 name such as 0xc3 would be
    // negative there, and so count as below 0x20.
    for (char c : path)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return std::string("it holds control characters");
    // Walks the names between slashes. For "frames/run" it measures bytes 0 to 6, then 7 to 10. A
    // doubled slash gives a name of length 0, which passes, and a trailing slash ends the loop.
    for (std::size_t start = 0; start < path.size();) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        if (end - start > kMaxNameBytes)
            return "its name " + quoted(path.substr(start, end - start)) + " is longer than " + std::to_string(kMaxNameBytes) +
                   " bytes";
        // Steps over the slash. After the last name this is one past the size, which also ends the
        // loop.
        start = end + 1;
    }
    return std::nullopt;
}

Parsed<std::string> path(std::string_view name, std::string_view value, std::string_view what)
{
    if (value.empty()) return std::string();
    if (const auto problem = path_problem(value))
        return Refusal{std::string(name) + "=" + quoted(value) + " is not accepted (" + *problem + "); use " +
                       std::string(what) + " of at most " + std::to_string(kMaxPathBytes) + " bytes, each name in it at most " +
                       std::to_string(kMaxNameBytes) + ", without control characters (or leave it unset)"};
    return std::string(value);
}

Parsed<bool> record_raw(std::string_view value)
{
    if (value.empty() || value == "monitor") return false;
    if (value == "raw") return true;
    return not_accepted("TRAMOL_RECORD_SHAPE", value, "use monitor (640 x 480, the default) or raw (640 x 350), or leave it unset");
}

Parsed<std::string> terminal_picture(std::string_view value)
{
    // An accepted word is kept as text, and the empty value passes through as empty.
    if (value.empty() || value == "cells" || value == "sixel" || value == "kitty") return std::string(value);
    return not_accepted("TRAMOL_TERMINAL_PICTURE", value, "use cells, sixel or kitty, or leave it unset");
}

}  // namespace

std::span<const SettingHelp> settings_help() { return kSettingsHelp; }

std::variant<Settings, std::string> parse_settings(const Lookup& lookup)
{
    // Folds unset into empty so the parsers have one case to handle. The result is a view of the
    // lookup's own text, which must stay valid until the parser called with it returns; what is
    // kept in Settings is a copy.
    auto variable = [&](const char* name) -> std::string_view {
        const char* value = lookup(name);
        return value ? value : "";
    };
    Settings settings;
    std::string refused;
    // Takes a parsed value into `field`, or keeps the first refusal.
    auto take = [&refused](auto parsed, auto& field) {
        // An empty string stands for "nothing refused yet", which works because a refusal's
        // message begins with the setting's name. Later parsers still run, but their results are
        // dropped: with both TRAMOL_VIDEO and TRAMOL_MOUSE wrong, only TRAMOL_VIDEO is reported.
        if (!refused.empty()) return;
        if (auto* refusal = std::get_if<Refusal>(&parsed))
            refused = std::move(refusal->message);
        else
            field = std::move(std::get<0>(parsed));
    };
    take(video_choice(variable("TRAMOL_VIDEO")), settings.video);
    take(mouse_installed(variable("TRAMOL_MOUSE")), settings.mouse_installed);
    take(path("TRAMOL_FRAMES", variable("TRAMOL_FRAMES"), "a directory path"), settings.frames_dir);
    take(path("TRAMOL_INPUT", variable("TRAMOL_INPUT"), "a file path"), settings.input_path);
    take(integer_scaling(variable("TRAMOL_SCALE")), settings.integer_scaling);
    take(path("TRAMOL_RECORD", variable("TRAMOL_RECORD"), "a file path"), settings.record_path);
    take(record_raw(variable("TRAMOL_RECORD_SHAPE")), settings.record_raw);
    take(path("TRAMOL_SCREENSHOT", variable("TRAMOL_SCREENSHOT"), "a file path"), settings.screenshot_path);
    take(path("TRAMOL_RECORD_INPUT", variable("TRAMOL_RECORD_INPUT"), "a file path"), settings.record_input_path);
    take(path("TRAMOL_SAVE_DIR", variable("TRAMOL_SAVE_DIR"), "a folder path"), settings.save_dir);
    // An unset folder has just been taken as an empty path, overwriting the default from Settings,
    // so the default is put back here. This has to follow the take above it.
    if (settings.save_dir.empty()) settings.save_dir = ".";
    take(terminal_picture(variable("TRAMOL_TERMINAL_PICTURE")), settings.terminal_picture);
    if (!refused.empty()) return refused;
    return settings;
}

Settings read_settings()
{
    // The lambda gives getenv's char* result the const char* type that Lookup is declared with.
    auto parsed = parse_settings([](const char* name) -> const char* { return std::getenv(name); });
    // refuse does not return, so the std::get below is reached only when the variant holds
    // Settings and cannot throw.
    if (auto* message = std::get_if<std::string>(&parsed)) refuse(*message);
    return std::get<Settings>(std::move(parsed));
}

void refuse(const std::string& message)
{
    // The message is passed as an argument, not as the format, so a percent sign in a refused
    // value is printed as it is.
    std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, message.c_str());
    std::exit(2);
}

}  // namespace pc
