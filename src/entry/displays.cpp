/*
 * Turns the TRAMOL_VIDEO choice into a function that opens a display. A constant table describes
 * the displays, with a null opener where the build lacks one; the help text and choose_display
 * both read it. choose_display runs at start-up and opens nothing: it returns a callable together
 * with the clock mode and whether a script is the input, or a refusal. With no display named, the
 * web page is taken if built in; otherwise the callable tries the window, then the terminal.
 */
#include "displays.h"

#include <unistd.h>

#ifdef TRAMOL_HAVE_WINDOW
#include "window_display.h"
#endif
#ifdef TRAMOL_HAVE_TERMINAL
#include "terminal_display.h"
#endif
#ifdef TRAMOL_HAVE_WEB
#include "web_display.h"
#endif
#include "headless_display.h"

namespace pc {

namespace {

#ifdef TRAMOL_HAVE_WINDOW
constexpr auto kWindow = open_window_display;
#else
// A null of the same type keeps the table below compiling in every build; open must be tested
// before it is called.
constexpr OpenResult (*kWindow)(const DisplayOptions&) = nullptr;
#endif
#ifdef TRAMOL_HAVE_TERMINAL
constexpr auto kTerminal = open_terminal_display;
#else
constexpr OpenResult (*kTerminal)(const DisplayOptions&) = nullptr;
#endif
#ifdef TRAMOL_HAVE_WEB
constexpr auto kWebPage = open_web_display;
#else
constexpr OpenResult (*kWebPage)(const DisplayOptions&) = nullptr;
#endif

constexpr DisplayKind kDisplays[] = {
    {"window", "a desktop (X11 or Wayland), through SDL2; the real mouse and keyboard.", kWindow,
     "this build has no window display: install libsdl2-dev and rebuild (cmake -B build && cmake --build build)",
     Clock::Mode::real, false},
    {"terminal", "a text terminal, also over ssh; the terminal's mouse reports and keys.", kTerminal,
     "the terminal display is not built yet", Clock::Mode::real, false},
    {"headless", "tests and recordings: no picture but the frame files; input from a script (TRAMOL_INPUT).",
     open_headless_display, "", Clock::Mode::virtual_time, true},
    // The web build's one display, not chosen by name: the page that runs the toy, paced to
    // the browser's frames, and run from an input script instead of the page's input when
    // one is given (for tests).
    {"", "a browser page.", kWebPage, "the web display is only in the web build (cmake --workflow --preset web)",
     Clock::Mode::paced, false},
};

const DisplayKind& kind(std::string_view name)
{
    for (const DisplayKind& display : kDisplays)
        if (name == display.name) return display;
    // An unknown name would get the window row, so callers pass names that stand in the table.
    return kDisplays[0];
}

const char* video_name(VideoChoice choice)
{
    switch (choice) {
    case VideoChoice::window: return "window";
    case VideoChoice::terminal: return "terminal";
    case VideoChoice::headless: return "headless";
    case VideoChoice::automatic: break;
    }
    // choose_display deals with automatic before it calls this; otherwise the empty name would
    // match the web page's row.
    return "";
}

// Unset TRAMOL_VIDEO: the window when this build has one and it opens, else the terminal
// when standard input and output are terminals.
OpenResult open_first_that_answers(const DisplayOptions& options)
{
    const DisplayKind& window = kind("window");
    const DisplayKind& terminal = kind("terminal");
    std::string why;
    if (window.open) {
        auto opened = window.open(options);
        if (opened) return opened;
        // Kept for the final message, as a window that fails to open is not yet the end: the
        // terminal may still do.
        why = "no window display (" + opened.reason() + ")";
    } else {
        why = "this build has no window display";
    }
    // Both ends must be terminals, so redirected output rules this out. If the terminal fails to
    // open, its own reason is returned and the window's is dropped.
    if (terminal.open && isatty(STDIN_FILENO) && isatty(STDOUT_FILENO)) return terminal.open(options);
    why += terminal.open ? " and standard input and output are not a terminal" : " and no terminal display";
    return Failure{"no display could be opened: " + why +
                   "; choose one with TRAMOL_VIDEO=window, TRAMOL_VIDEO=terminal or TRAMOL_VIDEO=headless"};
}

}  // namespace

std::span<const DisplayKind> display_kinds() { return kDisplays; }

Result<ChosenDisplay> choose_display(const Settings& settings, const DisplayOptions& options)
{
    const DisplayKind& web_page = kind("");
    if (settings.video == VideoChoice::automatic && web_page.open)
        return ChosenDisplay{[options, &web_page] { return web_page.open(options); }, web_page.clock,
                             !settings.input_path.empty()};
    if (settings.video == VideoChoice::automatic)
        return ChosenDisplay{[options] { return open_first_that_answers(options); }, Clock::Mode::real, false};
    const DisplayKind& named = kind(video_name(settings.video));
    if (!named.open) return Failure{std::string("TRAMOL_VIDEO='") + named.name + "' is not available: " + named.missing};
    return ChosenDisplay{[options, &named] { return named.open(options); }, named.clock, named.plays_script};
}

}  // namespace pc
