// The displays this build can show a toy on: one row each. The entry point chooses one from
// TRAMOL_VIDEO and opens it when the toy first opens the screen.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>

#include "clock.h"
#include "display.h"
#include "result.h"
#include "settings.h"

namespace pc {

struct DisplayKind {
    const char* name;  // as TRAMOL_VIDEO names it
    const char* what;  // for --help
    // Null where this build left the display out; `missing` then says how to get it.
    OpenResult (*open)(const DisplayOptions& options);
    const char* missing;
    Clock::Mode clock;
    bool plays_script;  // its input is the input script
};

std::span<const DisplayKind> display_kinds();

// The display a run shows on, as the settings chose it, not yet opened.
struct ChosenDisplay {
    std::function<OpenResult()> open;
    Clock::Mode clock = Clock::Mode::real;
    bool plays_script = false;  // the input script, or an empty one, is the run's input
};

// The display the settings name, or the refusal of one this build left out.
Result<ChosenDisplay> choose_display(const Settings& settings, const DisplayOptions& options);

}  // namespace pc
