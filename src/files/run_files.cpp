#include "run_files.h"

#include <atomic>
#include <cstdio>
#include <filesystem>

namespace pc {

namespace {

// The outputs, for a crash handler, which can reach nothing else.
constexpr int kMostOutputs = 8;
std::atomic<RunOutput*> g_for_emergency[kMostOutputs];

void keep_for_emergency(RunOutput* output)
{
    for (auto& slot : g_for_emergency) {
        RunOutput* empty = nullptr;
        if (slot.compare_exchange_strong(empty, output)) return;
    }
}

void forget_for_emergency(RunOutput* output)
{
    for (auto& slot : g_for_emergency) {
        RunOutput* held = output;
        slot.compare_exchange_strong(held, nullptr);
    }
}

void add_line(Problem& lines, const Problem& problem)
{
    if (!problem) return;
    lines = lines ? *lines + "\n" + *problem : *problem;
}

}  // namespace

RunFiles::RunFiles(const Settings& settings, std::string toy)
    : run_{std::move(toy), settings.record_raw}, save_dir_(settings.save_dir)
{
}

Result<std::unique_ptr<RunFiles>> RunFiles::create(const Settings& settings, std::string toy)
{
    std::unique_ptr<RunFiles> files(new RunFiles(settings, std::move(toy)));
    std::error_code error;
    if (!std::filesystem::is_directory(files->save_dir_, error))
        return Failure{"TRAMOL_SAVE_DIR: '" + files->save_dir_ +
                       "' is not a folder; name an existing folder for screenshots and recordings"};
    // The files first, the frame directory last: a refused start makes nothing.
    for (const bool directory : {false, true})
        for (const OutputKind& kind : output_kinds()) {
            const std::string& path = settings.*kind.path;
            if (path.empty() || (kind.path == &Settings::frames_dir) != directory) continue;
            if (auto problem = kind.check(path)) return Failure{std::string(kind.setting) + ": " + *problem};
        }
    for (const OutputKind& kind : output_kinds())
        if (const std::string& path = settings.*kind.path; !path.empty()) files->asked_.push_back({&kind, path});
    return files;
}

RunFiles::~RunFiles()
{
    for (auto& output : outputs_) forget_for_emergency(output.get());
}

Problem RunFiles::start()
{
    for (const Asked& asked : asked_) {
        auto opened = asked.kind->open(asked.path, run_);
        if (!opened) return std::string(asked.kind->setting) + ": " + opened.reason();
        outputs_.push_back(opened.take());
        keep_for_emergency(outputs_.back().get());
        if (auto* input = outputs_.back()->input_recording()) input_ = input;
    }
    return std::nullopt;
}

Problem RunFiles::page_shown(const Picture& picture, Micros t)
{
    for (auto& output : outputs_)
        if (auto problem = output->page_shown(picture, t)) return problem;
    if (key_recording_)
        if (auto problem = key_recording_->page_shown(picture, t)) {
            key_recording_.reset();  // it stays a valid file with what was written
            return problem;
        }
    return std::nullopt;
}

std::string RunFiles::numbered_path(const char* extension) const
{
    for (int n = 1;; ++n) {
        char name[64];
        std::snprintf(name, sizeof name, "%s-%04d.%s", run_.toy.c_str(), n, extension);
        const auto path = std::filesystem::path(save_dir_) / name;
        std::error_code error;
        if (!std::filesystem::exists(path, error)) return path.string();
    }
}

std::string RunFiles::save_screenshot(const Picture& on_screen)
{
    const std::string path = numbered_path("png");
    if (auto problem = write_frame_png(path, on_screen)) return "could not save " + path + ": " + *problem;
    return "saved " + path;
}

std::string RunFiles::toggle_recording(const Picture& on_screen, Micros t)
{
    if (key_recording_) {
        const std::string path = key_recording_->path();
        auto problem = key_recording_->finish(t);
        key_recording_.reset();
        return problem ? "could not finish " + path + ": " + *problem : "recorded " + path;
    }
    const std::string path = numbered_path("gif");
    auto created = GifRecording::create(path, run_.raw_shape ? RecordShape::raw : RecordShape::monitor);
    if (auto* reason = std::get_if<std::string>(&created)) return "could not record to " + path + ": " + *reason;
    key_recording_ = std::move(std::get<std::unique_ptr<GifRecording>>(created));
    if (auto failed = key_recording_->page_shown(on_screen, t)) {
        key_recording_.reset();
        return *failed;
    }
    return "recording to " + path + " (the same key stops it)";
}

Problem RunFiles::finish(const Picture* on_screen, Micros t)
{
    if (finished_) return std::nullopt;
    finished_ = true;
    Problem problems;
    for (auto& output : outputs_) {
        forget_for_emergency(output.get());
        add_line(problems, output->finish(on_screen, t));
    }
    input_ = nullptr;
    if (key_recording_) {
        const std::string path = key_recording_->path();
        if (auto problem = key_recording_->finish(t)) add_line(problems, "cannot finish the recording '" + path + "': " + *problem);
        key_recording_.reset();
    }
    return problems;
}

void RunFiles::finish_in_emergency()
{
    for (auto& slot : g_for_emergency)
        if (RunOutput* output = slot.exchange(nullptr)) output->seal_in_emergency();
    GifRecording::finish_all_in_emergency();  // the host key's recording too
}

}  // namespace pc
