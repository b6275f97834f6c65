// The files a run writes besides what its display shows: the frame files, the recording of
// the whole run, the screenshot of its last page, the numbered screenshots and recordings
// the host keys ask for, and the recording of a live run's input. Each appears under its
// name only when complete, on every way the run ends.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "clock.h"
#include "frame_files.h"
#include "gif_recording.h"
#include "input_recording.h"
#include "screen.h"
#include "settings.h"

namespace pc {

class RunFiles {
public:
    // Refuses (exit 2) a file that cannot be written there, or two settings naming one file
    // (the input script's among them); makes none yet.
    RunFiles(const Settings& settings, std::string toy);
    // Starts the recordings, once every setting and the input script were accepted. Without
    // live input (a run played from a script) there is no input to record: that is said.
    void start(bool live_input);

    // A page goes on screen at `t`: a frame file, a frame of each recording. The message
    // when a file could not be written, and the run cannot go on.
    std::optional<std::string> page_shown(const Picture& picture, Micros t);

    // The host keys' files, numbered in the save folder; each gives what to tell the person.
    std::string save_screenshot(const Picture& on_screen);
    std::string toggle_recording(const Picture& on_screen, Micros t);

    // Null without TRAMOL_RECORD_INPUT.
    InputRecording* input_recording() { return input_.get(); }

    // The run ends at `t` with `on_screen` showing (null when no page is): the screenshot is
    // written and every recording finished. The messages of what failed, one a line.
    std::optional<std::string> finish(const Picture* on_screen, Micros t);

    // For a crash: every recording as far as it got, under its name. Async-signal-safe.
    static void finish_in_emergency();

private:
    std::string numbered_path(int number, const char* extension) const;
    int first_free_number(int from, const char* extension) const;

    std::string toy_;
    std::string save_dir_;
    RecordShape shape_;
    std::string screenshot_path_;
    std::string record_path_, record_input_path_;
    std::optional<FrameFiles> frames_;
    std::unique_ptr<GifRecording> recording_;     // TRAMOL_RECORD
    std::unique_ptr<GifRecording> key_recording_;  // started and stopped by its host key
    std::unique_ptr<InputRecording> input_;
    bool finished_ = false;
    // Where the search for the next free name of each host key's files starts (one past the
    // last name this run took): each press does not look through the folder again.
    int next_screenshot_ = 1, next_recording_ = 1;
};

}  // namespace pc
