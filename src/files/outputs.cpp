// The files a run writes when a setting names them, one class and one row each.
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "atomic_file.h"
#include "frame_files.h"
#include "gif_recording.h"
#include "input_recording.h"
#include "paths.h"
#include "quoting.h"
#include "run_output.h"

namespace pc {

namespace {

// TRAMOL_FRAMES: every page shown, numbered in a directory.
class FrameFilesOutput final : public RunOutput {
public:
    explicit FrameFilesOutput(std::string dir) : frames_(std::move(dir)) {}
    // Each page goes to disk as it is shown, so a run that stops early keeps the pages already
    // written and finish() has nothing left to do.
    Problem page_shown(const Picture& picture, Micros) override { return frames_.write(picture); }
    Problem finish(const Picture*, Micros) override { return std::nullopt; }

private:
    FrameFiles frames_;
};

// TRAMOL_SCREENSHOT: the page on screen at the end.
class ScreenshotOutput final : public RunOutput {
public:
    explicit ScreenshotOutput(std::string path) : path_(std::move(path)) {}
    Problem finish(const Picture* on_screen, Micros) override
    {
        // A run that never showed a page passes null here: no file is made, and that does not
        // count as a failure.
        if (!on_screen) return std::nullopt;
        if (auto problem = write_frame_png(path_, *on_screen))
            return "TRAMOL_SCREENSHOT: cannot write '" + path_ + "': " + *problem;
        return std::nullopt;
    }

private:
    std::string path_;
};

// TRAMOL_RECORD: the whole run as a GIF, written as it goes.
class RecordingOutput final : public RunOutput {
public:
    explicit RecordingOutput(std::unique_ptr<GifRecording> gif) : gif_(std::move(gif)) {}
    Problem page_shown(const Picture& picture, Micros t) override
    {
        // Null once a write has failed or finish() has run, so a failure is reported a single time
        // and later pages are dropped quietly.
        if (!gif_) return std::nullopt;
        auto problem = gif_->page_shown(picture, t);
        // `problem` holds its own string, so the message outlives the recording it came from.
        if (problem) gif_.reset();  // it stays a valid file with what was written
        return problem;
    }
    Problem finish(const Picture*, Micros t) override
    {
        if (!gif_) return std::nullopt;
        // A copy, because path() returns a reference into the recording and the message below is
        // built after reset() has destroyed it.
        const std::string path = gif_->path();
        auto problem = gif_->finish(t);
        gif_.reset();
        if (problem) return "cannot finish the recording '" + path + "': " + *problem;
        return std::nullopt;
    }
    void seal_in_emergency() noexcept override
    {
        // After finish() or a failed write the pointer is null, so a recording that already has
        // its final name is left alone.
        if (gif_) gif_->seal_in_emergency();
    }

private:
    std::unique_ptr<GifRecording> gif_;
};

// TRAMOL_RECORD_INPUT: what a live run's toy saw, as an input script.
class InputRecordingOutput final : public RunOutput {
public:
    explicit InputRecordingOutput(std::unique_ptr<InputRecording> input) : input_(std::move(input)) {}
    Problem finish(const Picture*, Micros) override
    {
        if (!input_) return std::nullopt;
        // This only gives the file its name. The script's lines, the closing "end" among them,
        // have to be written before this through input_recording().
        auto problem = input_->finish();
        // Copied for the same reason as in RecordingOutput: the reference would dangle after
        // reset().
        const std::string path = input_->path();
        input_.reset();
        if (problem) return "TRAMOL_RECORD_INPUT: cannot write '" + path + "': " + *problem;
        return std::nullopt;
    }
    void seal_in_emergency() noexcept override
    {
        if (input_) input_->finish_in_emergency();
    }
    // The output keeps ownership. The pointer is null after finish(), and one fetched earlier
    // dangles from then on, so ask again rather than store it.
    InputRecording* input_recording() override { return input_.get(); }

private:
    std::unique_ptr<InputRecording> input_;
};

Problem writable(const std::string& path)
{
    if (auto reason = check_writable(path)) return "cannot write '" + path + "': " + *reason;
    return std::nullopt;
}

// What stat() finds decides, not the result of making the directories: if `dir` is a directory
// afterwards, the run can go on even when `error` is set.
Problem make_frame_directory(const std::string& dir)
{
    const int error = paths::make_directories(dir);
    struct stat info {};
    const bool found = stat(dir.c_str(), &info) == 0;
    if (found && S_ISDIR(info.st_mode)) return std::nullopt;
    // errno is saved before the message is built, since the string work below may change it. With
    // a plain file at `dir`, `found` is true and this is 0, so unless `error` is set the message
    // says a file is in the way.
    const int is_error = found ? 0 : errno;
    return "cannot make the frame directory '" + escaped(dir) + "': " +
        (error          ? std::strerror(error)
             : is_error ? std::strerror(is_error)
                        : "a file of that name is in the way");
}

Result<std::unique_ptr<RunOutput>> open_frame_files(const std::string& dir, const RunContext&)
{
    return std::unique_ptr<RunOutput>(std::make_unique<FrameFilesOutput>(dir));
}

Result<std::unique_ptr<RunOutput>> open_screenshot(const std::string& path, const RunContext&)
{
    return std::unique_ptr<RunOutput>(std::make_unique<ScreenshotOutput>(path));
}

Result<std::unique_ptr<RunOutput>> open_recording(const std::string& path, const RunContext& run)
{
    // `claim` stays at its default of false, so the recording does not use the exclusive
    // claim_path() name.
    auto created = GifRecording::create(path, run.raw_shape ? RecordShape::raw : RecordShape::monitor);
    if (auto* reason = std::get_if<std::string>(&created)) return Failure{"cannot write '" + path + "': " + *reason};
    return std::unique_ptr<RunOutput>(
        std::make_unique<RecordingOutput>(std::move(std::get<std::unique_ptr<GifRecording>>(created))));
}

Result<std::unique_ptr<RunOutput>> open_input_recording(const std::string& path, const RunContext& run)
{
    auto created = InputRecording::create(path, run.toy);
    if (auto* reason = std::get_if<std::string>(&created)) return Failure{"cannot write '" + path + "': " + *reason};
    return std::unique_ptr<RunOutput>(
        std::make_unique<InputRecordingOutput>(std::move(std::get<std::unique_ptr<InputRecording>>(created))));
}

// Each row holds the variable's name, the Settings member with its value, the check of that value
// and the function that opens the output. A new kind of output needs a class, an opener and a row
// here.
constexpr OutputKind kOutputKinds[] = {
    {"TRAMOL_FRAMES", &Settings::frames_dir, make_frame_directory, open_frame_files},
    {"TRAMOL_SCREENSHOT", &Settings::screenshot_path, writable, open_screenshot},
    {"TRAMOL_RECORD", &Settings::record_path, writable, open_recording},
    {"TRAMOL_RECORD_INPUT", &Settings::record_input_path, writable, open_input_recording},
};

}  // namespace

// The span points into an array with static storage, so callers may keep it for the whole run.
std::span<const OutputKind> output_kinds() { return kOutputKinds; }

}  // namespace pc
