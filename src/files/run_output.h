// A file a run writes, behind one small interface: told of every page shown, finished when
// the run ends, sealed as far as it got on a crash. Each kind is one class in outputs.cpp
// and one row of its table, named by the setting that asks for it.
#pragma once

#include <memory>
#include <span>
#include <string>

#include "clock.h"
#include "result.h"
#include "screen.h"
#include "settings.h"

namespace pc {

class InputRecording;

class RunOutput {
public:
    virtual ~RunOutput() = default;
    // A page goes on screen at `t`. Why the file could not be written (the run cannot go on).
    virtual Problem page_shown(const Picture& /*picture*/, Micros /*t*/) { return std::nullopt; }
    // The run ends at `t` with `on_screen` showing (null when no page is): the file gets
    // its name. Why that failed.
    virtual Problem finish(const Picture* on_screen, Micros t) = 0;
    // For a crash: what was written, under the file's name. Async-signal-safe.
    virtual void seal_in_emergency() noexcept {}
    // The recording of the live input, for the one output that is it.
    virtual InputRecording* input_recording() { return nullptr; }
};

// What every output may need to know of the run.
struct RunContext {
    std::string toy;  // the program's name
    bool raw_shape = false;  // recordings at 640 x 350 rather than 640 x 480
};

struct OutputKind {
    const char* setting;
    std::string Settings::*path;  // empty: not asked for
    // At start-up, before anything else is made: whether it could be written there. The
    // reason, after "<setting>: ".
    Problem (*check)(const std::string& path);
    // Once every setting and the input script were accepted. The reason, after "<setting>: ".
    Result<std::unique_ptr<RunOutput>> (*open)(const std::string& path, const RunContext& run);
};

std::span<const OutputKind> output_kinds();

}  // namespace pc
