// The command line of a toy, read before its main runs: --help and --version answer, any
// other argument is refused, and with no arguments the toy runs. Built once per toy, with
// TRAMOL_TOY naming it and TRAMOL_VERSION the project's version.
#include "command_line.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "displays.h"
#include "host_keys.h"
#include "settings.h"

#ifndef TRAMOL_TOY
#error "TRAMOL_TOY names the toy this command line is built for"
#endif
#ifndef TRAMOL_VERSION
#error "TRAMOL_VERSION is the project's version"
#endif

namespace {

constexpr int kWidth = 79;  // of the help text

struct Toy {
    std::string_view name;
    const char* what;  // what the toy does
    const char* playing;  // how it is played
    const char* hint;  // the same in a few words, beside the picture at the start
};

constexpr Toy kToys[] = {
    {"tramol", "a 30-link spring chain hangs between the mouse and a fixed point and swings under gravity.",
     "Move the mouse to drag the chain; any key ends the toy.", "move the mouse to drag \u00b7 a key ends the toy"},
    {"tramol4", "a 20-link chain hangs from the mouse over a pixel landscape and bounces off its slopes.",
     "The landscape is shown first and waits: the first key lets the chain fall, the next key ends the toy. "
     "Move the mouse to drag the chain.",
     "a key drops the chain"},
    {"tramol5", "a 30 x 30 spring net is dragged by one corner while two others stay pinned.",
     "Move the mouse to drag the net; any key ends the toy.", "move the mouse to drag \u00b7 a key ends the toy"},
};

// Searches kToys at compile time. An unknown name falls back to the first row, since a reference
// must refer to something; the static_assert below then sees a name that differs from TRAMOL_TOY
// and stops the build.
constexpr const Toy& this_toy()
{
    for (const Toy& toy : kToys)
        if (toy.name == TRAMOL_TOY) return toy;
    return kToys[0];
}
static_assert(this_toy().name == TRAMOL_TOY, "TRAMOL_TOY is not one of the toys");

struct ExitStatus {
    const char* status;
    const char* when;
};

// Printed by --help. The numbers repeat what the functions below return and what kRefused and
// kFailed hold in main.cpp, so a change there needs one here.
constexpr ExitStatus kExitStatuses[] = {
    {"0", "the toy ended: a key, or its window was closed."},
    {"1",
     "the run could not go on: the display was lost or a file could not be written (a full disk); or "
     "--help or --version could not write its text."},
    {"2",
     "a setting, an argument or the input script was refused at start-up (one line on standard error "
     "says which)."},
    {"255", "no display could be had: a line says why, then the graphics library's message."},
    {"128+n",
     "ended by signal n, as a shell reports it (130 for SIGINT, 143 for SIGTERM, 129 for SIGHUP), "
     "after its files were finished."},
};

// Laid out by hand and appended as it stands: wrapped would squeeze the runs of spaces that line
// up the columns.
constexpr const char* kScriptFormat = "    <ms> mouse <x> <y> [<buttons>]  from then on the pointer is at (x, y) with\n"
                                      "                                    these buttons held: 1 left, 2 right,\n"
                                      "                                    4 middle, added up (0 when left out)\n"
                                      "    <ms> key [<key>]                one more key is pressed: one printable\n"
                                      "                                    character, or esc, enter or space (space\n"
                                      "                                    when left out), or a key's name: backspace,\n"
                                      "                                    tab, insert, delete, home, end, pageup,\n"
                                      "                                    pagedown, up, down, left, right, pause,\n"
                                      "                                    f1 ... f12; each with any of ctrl+, alt+,\n"
                                      "                                    shift+ before it\n"
                                      "    <ms> end                        from then on a key is always waiting (last)\n";

// `text` broken into lines of at most kWidth columns, each starting with `indent` spaces.
std::string wrapped(std::string_view text, int indent)
{
    // Until its first word arrives, line holds just the indent, so a size equal to indent means an
    // empty line; the tests below rely on that.
    std::string out, line(indent, ' ');
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t space = text.find(' ', at);
        const std::string_view word = text.substr(at, space == std::string_view::npos ? std::string_view::npos : space - at);
        at = space == std::string_view::npos ? text.size() : space + 1;
        // Two spaces in a row, or one at the start, give an empty word; skipping it leaves single
        // spaces between words.
        if (word.empty()) continue;
        // The 1 is the space before the word: a line of 70 takes a word of 8 (70 + 1 + 8 = 79) but
        // not one of 9. The first word of a line goes in whatever its length, so an overlong one
        // overruns the width. Sizes are bytes, which match columns for ASCII text.
        if (line.size() > static_cast<std::size_t>(indent) && line.size() + 1 + word.size() > kWidth) {
            out += line + "\n";
            line.assign(indent, ' ');
        }
        if (line.size() > static_cast<std::size_t>(indent)) line += ' ';
        line += word;
    }
    if (line.size() > static_cast<std::size_t>(indent)) out += line + "\n";
    return out;
}

// A term and its text: the term alone on its line when it does not fit before the text.
std::string entry(const std::string& term, std::string_view text, int column)
{
    const std::string lead = "  " + term;
    // Keeps at least two spaces after the term: with column 14, "  -h, --help" is 12 long and fits
    // (13 < 14), while a lead of 13 gets a line of its own.
    if (lead.size() + 1 < static_cast<std::size_t>(column)) {
        std::string lines = wrapped(text, column);
        // The first wrapped line begins with column spaces; cutting as many as the lead is long
        // lets the lead take their place. The text must hold a word: wrapped returns an empty
        // string for a blank one, and substr throws when it starts past the end.
        return lead + lines.substr(lead.size());
    }
    return lead + "\n" + wrapped(text, column);
}

// Displays, settings and keys are read from their tables, so a new row there shows up in the help
// without a change here. program is the name the toy was run under, while toy.name is fixed by the
// build.
std::string help_text(const char* program)
{
    const Toy& toy = this_toy();
    std::string text;
    text += "Usage: " + std::string(program) + " [-h | --help | --version]\n\n";
    text += wrapped(std::string(toy.name) + ": " + toy.what + " " + toy.playing, 0) + "\n";
    text += wrapped("It runs on an emulated PC: two 640 x 350 16-colour VGA pages refreshed 70 times a second, "
                    "a mouse driver and a keyboard, shown on one of the displays below. Everything else is "
                    "set by environment variables.",
                    0);
    text += "\nOptions:\n";
    text += entry("-h, --help", "print this help and exit", 14);
    text += entry("--version", "print the program's name and version and exit", 14);

    text += "\nDisplays (TRAMOL_VIDEO):\n";
    for (const pc::DisplayKind& display : pc::display_kinds()) {
        if (!*display.name) continue;  // the web page, not chosen by name
        std::string what = display.what;
        if (!display.open) what += " Not in this build.";
        text += entry(display.name, what, 14);
    }

    text += "\nSettings (environment variables):\n";
    for (const pc::Setting& setting : pc::settings_table()) {
        text += "  " + std::string(setting.name) + " (" + setting.values + ")\n";
        text += wrapped(setting.meaning, 6);
    }
    text += wrapped("A value that is not accepted is refused at start-up with one line naming the setting, the "
                    "value and what is accepted.",
                    2);

    text += "\nControls:\n";
    text += entry("mouse", "drags the toy", 14);
    for (const pc::HostKey& key : pc::host_keys()) text += entry(key.name, key.does, 14);
    text += entry("other keys", "go to the toy", 14);

    text += "\nInput scripts (TRAMOL_INPUT), one event a line; blank lines and lines starting\n"
            "with # are ignored; times are milliseconds of emulated time and never decrease:\n";
    text += kScriptFormat;
    // The doubled backslashes print as \n, for the shell's printf to turn into line ends; the one
    // printed at the end of a line continues the shell command.
    text += "  Example:\n"
            "    printf '0 mouse 20 20\\n200 mouse 300 250\\n1000 key\\n' > /tmp/drag.txt\n"
            "    TRAMOL_VIDEO=headless TRAMOL_INPUT=/tmp/drag.txt \\\n"
            "      TRAMOL_FRAMES=/tmp/frames " +
        std::string(program) + "\n";

    text += "\nExit status:\n";
    // Column 9 just holds the longest status: "  128+n" is 7 long, and 7 + 1 < 9.
    for (const ExitStatus& status : kExitStatuses) text += entry(status.status, status.when, 9);
    text += "\nSee the manual page: man 6 " + std::string(toy.name) + "\n";
    return text;
}

// Writes the whole text to standard output: 0, or 1 when it could not be written.
int answer(const std::string& text, const char* program)
{
    std::fputs(text.c_str(), stdout);
    // stdout may be buffered, so a full disk can go unnoticed until fflush writes the bytes out;
    // ferror catches a failure that fputs already met.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "%s: cannot write to standard output: %s\n", program, std::strerror(errno));
        return 1;
    }
    return 0;
}

}  // namespace

const char* toy_hint() { return this_toy().hint; }

// main calls this before it parses the settings, so --help answers even when a TRAMOL_ variable
// holds a refused value. A returned number becomes the exit status at once.
std::optional<int> answer_command_line(int argc, char** argv)
{
#ifdef __EMSCRIPTEN__
    return std::nullopt;  // a page or node hands the module arguments of its own: they are not the person's
#endif
    // Covers an argc of 0 too, so argv[1] can be read below.
    if (argc <= 1) return std::nullopt;  // no arguments: the toy runs as it always has
    const char* program = program_invocation_short_name;
    const std::string_view first = argv[1];
    const bool help = first == "--help" || first == "-h";
    if (argc == 2 && help) return answer(help_text(program), program);
    if (argc == 2 && first == "--version") return answer(std::string(program) + " " + TRAMOL_VERSION + "\n", program);
    // Names the argument at fault: "--help extra" blames extra, "extra --help" blames extra as
    // well. argv[2] exists whenever it is picked, because --help, -h or --version alone has
    // returned above.
    const char* refused = (help || first == "--version") ? argv[2] : argv[1];
    std::fprintf(stderr, "%s: argument '%s' is not accepted; see '%s --help'\n", program, refused, program);
    return 2;
}
