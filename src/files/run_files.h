// The files a run writes besides what its display shows: the outputs the settings ask for
// (run_output.h), and the numbered screenshots and recordings the host keys ask for. Each
// appears under its name only when complete, on every way the run ends.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "clock.h"
#include "frame_files.h"
#include "gif_recording.h"
#include "input_recording.h"
#include "result.h"
#include "run_output.h"
#include "screen.h"
#include "settings.h"

namespace pc {

class RunFiles {
public:
    // Checks that every file asked for can be written, each its own (no two settings, the
    // input script's among them, naming one file), and makes the frame directory; makes no
    // file yet. The refusal names the setting.
    static Result<std::unique_ptr<RunFiles>> create(const Settings& settings, std::string toy);
    ~RunFiles();
    RunFiles(const RunFiles&) = delete;
    RunFiles& operator=(const RunFiles&) = delete;

    // Opens every output, once every setting and the input script were accepted. Without
    // live input (a run played from a script) there is no input to record: that is said,
    // and the recording of it left out.
    Problem start(bool live_input);

    // A page goes on screen at `t`. The message when a file could not be written, and the
    // run cannot go on.
    Problem page_shown(const Picture& picture, Micros t);

    // The host keys' files, numbered in the save folder; each gives what to tell the person.
    std::string save_screenshot(const Picture& on_screen);
    std::string toggle_recording(const Picture& on_screen, Micros t);

    // The host key's recording going on, or null.
    const std::string* key_recording_path() const { return key_recording_ ? &key_recording_->path() : nullptr; }

    // Null without TRAMOL_RECORD_INPUT.
    InputRecording* input_recording() { return input_; }
    const InputRecording* input_recording() const { return input_; }

    // The run ends at `t` with `on_screen` showing (null when no page is): the screenshot is
    // written and every recording finished. The messages of what failed, one a line.
    Problem finish(const Picture* on_screen, Micros t);

    // For a crash: every output and recording as far as it got, under its name.
    // Async-signal-safe.
    static void finish_in_emergency();

private:
    RunFiles(const Settings& settings, std::string toy);
    std::string numbered_path(int number, const char* extension) const;
    int first_free_number(int from, const char* extension) const;

    struct Asked {
        const OutputKind* kind;
        std::string path;
    };
    RunContext run_;
    std::string save_dir_;
    std::vector<Asked> asked_;
    std::vector<std::unique_ptr<RunOutput>> outputs_;
    InputRecording* input_ = nullptr;
    std::unique_ptr<GifRecording> key_recording_;  // started and stopped by its host key
    bool finished_ = false;
    // Where the search for the next free name of each host key's files starts (one past the
    // last name this run took): a press does not look through the folder again.
    int next_screenshot_ = 1, next_recording_ = 1;
};

}  // namespace pc
