/*
 * Opens, feeds and closes the output files of one run, handing most failures back as text. The
 * constructor checks the settings and ends the program on a bad one; start() then opens the
 * recordings that were asked for, each page shown goes to the frame files and the open recordings,
 * and finish() closes everything once. The host key functions work in between, picking free
 * numbered names in the save folder. A file-level pointer mirrors the input recording, so that the
 * static emergency path can reach it without an object.
 */
#include "run_files.h"

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <vector>

#include "atomic_file.h"

namespace pc {

namespace {

// The input recording, for a crash handler, which can reach nothing else.
const InputRecording* g_input_for_emergency = nullptr;

// Gives the recording, or null with the reason in `problem`, which is left alone on success.
std::unique_ptr<GifRecording> start_recording(const std::string& path, RecordShape shape, std::string& problem)
{
    auto created = GifRecording::create(path, shape);
    if (auto* reason = std::get_if<std::string>(&created)) {
        problem = *reason;
        return nullptr;
    }
    return std::move(std::get<std::unique_ptr<GifRecording>>(created));
}

// Borrows both pointers, so the path strings have to outlive the check.
struct NamedFile {
    const char* setting;
    const std::string* path;
};

// Whether two settings name one file: the same path, or the same file under another name.
bool same_file(const std::string& a, const std::string& b)
{
    std::error_code error;
    // Works on the text of the path, so it also matches files that do not exist yet: out/../a.gif
    // and a.gif come out equal.
    const auto whole = [&](const std::string& path) { return std::filesystem::absolute(path, error).lexically_normal(); };
    if (whole(a) == whole(b)) return true;
    struct stat first {}, second {};
    // Device and inode numbers reveal links to one file, but only once both names exist; a failed
    // stat counts as different.
    return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

// Refuses (exit 2) two settings naming one file: one would write over the other, or over the script.
void refuse_shared_files(const std::vector<NamedFile>& files)
{
    // Visits each pair once. An empty path means the setting is not in use, so two unset ones do
    // not clash.
    for (std::size_t i = 0; i < files.size(); ++i)
        for (std::size_t j = i + 1; j < files.size(); ++j)
            if (!files[i].path->empty() && !files[j].path->empty() && same_file(*files[i].path, *files[j].path))
                refuse(std::string(files[i].setting) + " and " + files[j].setting + " name the same file '" +
                       *files[j].path + "'; give each a file of its own");
}

// Without a problem `lines` stays as it was, so an empty optional at the end still means that
// nothing failed.
void add_line(std::optional<std::string>& lines, const std::optional<std::string>& problem)
{
    if (!problem) return;
    lines = lines ? *lines + "\n" + *problem : *problem;
}

}  // namespace

RunFiles::RunFiles(const Settings& settings, std::string toy)
    : toy_(std::move(toy)), save_dir_(settings.save_dir), shape_(settings.record_raw ? RecordShape::raw : RecordShape::monitor),
      screenshot_path_(settings.screenshot_path), record_path_(settings.record_path),
      record_input_path_(settings.record_input_path)
{
    // Taking the error code keeps the check from throwing: a folder that cannot be examined counts
    // as no folder and is refused.
    std::error_code error;
    if (!std::filesystem::is_directory(save_dir_, error))
        refuse("TRAMOL_SAVE_DIR: '" + save_dir_ + "' is not a folder; name an existing folder for screenshots and recordings");
    const NamedFile files[] = {
        {"TRAMOL_SCREENSHOT", &screenshot_path_}, {"TRAMOL_RECORD", &record_path_}, {"TRAMOL_RECORD_INPUT", &record_input_path_}};
    // The input script joins this comparison but not the write check below, because the run only
    // reads it.
    refuse_shared_files({{"TRAMOL_INPUT", &settings.input_path}, files[0], files[1], files[2]});
    for (const auto& [setting, path] : files)
        if (!path->empty())
            if (auto reason = check_writable(*path)) refuse(std::string(setting) + ": cannot write '" + *path + "': " + *reason);
    if (!settings.frames_dir.empty()) frames_.emplace(settings.frames_dir);
}

void RunFiles::start(bool live_input)
{
    if (!live_input && !record_input_path_.empty()) {
        std::fprintf(stderr, "%s: TRAMOL_RECORD_INPUT: ignored: a run played from an input script has no live input to record\n",
                     toy_.c_str());
        // With the path emptied, the block below is skipped and input_recording() stays null for
        // the whole run.
        record_input_path_.clear();
    }
    if (!record_path_.empty()) {
        std::string problem;
        recording_ = start_recording(record_path_, shape_, problem);
        if (!recording_) refuse("TRAMOL_RECORD: cannot write '" + record_path_ + "': " + problem);
    }
    if (!record_input_path_.empty()) {
        auto created = InputRecording::create(record_input_path_, toy_);
        if (auto* reason = std::get_if<std::string>(&created))
            refuse("TRAMOL_RECORD_INPUT: cannot write '" + record_input_path_ + "': " + *reason);
        input_ = std::move(std::get<std::unique_ptr<InputRecording>>(created));
        // A borrowed pointer: input_ keeps ownership, and finish() has to clear this before it
        // frees the object.
        g_input_for_emergency = input_.get();
    }
}

std::optional<std::string> RunFiles::page_shown(const Picture& picture, Micros t)
{
    // The first failure ends the call, so a page that fails here reaches neither recording.
    if (frames_)
        if (auto problem = frames_->write(picture)) return problem;
    for (auto* recording : {&recording_, &key_recording_}) {
        if (!*recording) continue;
        if (auto problem = (*recording)->page_shown(picture, t)) {
            recording->reset();  // it stays a valid file with what was written
            return problem;
        }
    }
    return std::nullopt;
}

std::string RunFiles::numbered_path(int number, const char* extension) const
{
    char name[64];
    // The number is padded to four digits, so toy "x" with number 7 gives x-0007.png; from 10000
    // on the name simply grows longer.
    std::snprintf(name, sizeof name, "%s-%04d.%s", toy_.c_str(), number, extension);
    return (std::filesystem::path(save_dir_) / name).string();
}

// The first number from `from` on whose name nothing holds, nor a recording under way.
int RunFiles::first_free_number(int from, const char* extension) const
{
    for (int n = from;; ++n) {
        const std::string path = numbered_path(n, extension);
        std::error_code error;
        // A lookup that fails reads as "not there", so an unreadable folder ends the search and
        // the attempt to create the file reports the trouble.
        if (!std::filesystem::exists(path, error) && !std::filesystem::exists(GifRecording::claim_path(path), error)) return n;
    }
}

// Each name is taken only where nothing holds it, so that two toys saving into one folder
// never write over each other's files: a name taken meanwhile gives the next number.
std::string RunFiles::save_screenshot(const Picture& on_screen)
{
    int number = first_free_number(next_screenshot_, "png");
    const auto name_for = [this](int n) { return numbered_path(n, "png"); };
    if (auto problem = write_new_frame_png(name_for, number, on_screen))
        return "could not save " + name_for(number) + ": " + *problem;
    // Advanced only after a successful save, so a failed press starts its next search from the
    // same place.
    next_screenshot_ = number + 1;
    return "saved " + name_for(number);
}

std::string RunFiles::toggle_recording(const Picture& on_screen, Micros t)
{
    if (key_recording_) {
        // Copied first, because the message needs the path after the recording is destroyed.
        const std::string path = key_recording_->path();
        auto problem = key_recording_->finish(t);
        key_recording_.reset();
        return problem ? "could not finish " + path + ": " + *problem : "recorded " + path;
    }
    std::string path, problem;
    // Bounded, so that losing the race for a name again and again ends in a message instead of a
    // hang. Any failure without a claim file in place stops the loop at once, since another number
    // would not help.
    for (int tries = 0; !key_recording_ && tries < 100; ++tries) {
        next_recording_ = first_free_number(next_recording_, "gif");
        // Steps past the name even if creating it fails, so the next try looks further on.
        path = numbered_path(next_recording_++, "gif");
        auto created = GifRecording::create(path, shape_, true);
        if (auto* reason = std::get_if<std::string>(&created)) {
            problem = *reason;
            std::error_code error;
            if (std::filesystem::exists(GifRecording::claim_path(path), error)) continue;  // another toy's, just now
            break;
        }
        key_recording_ = std::move(std::get<std::unique_ptr<GifRecording>>(created));
    }
    if (!key_recording_) return "could not record to " + path + ": " + problem;
    // The page already on screen becomes the first frame; otherwise the recording would hold
    // nothing until the next page change.
    if (auto failed = key_recording_->page_shown(on_screen, t)) {
        key_recording_.reset();
        return *failed;
    }
    return "recording to " + path + " (the same key stops it)";
}

std::optional<std::string> RunFiles::finish(const Picture* on_screen, Micros t)
{
    // A second call does nothing and reports nothing, so more than one exit path may call this.
    if (finished_) return std::nullopt;
    finished_ = true;
    std::optional<std::string> problems;
    // From here on failures are collected rather than returned, so one bad file does not keep the
    // others from being finished.
    if (on_screen && !screenshot_path_.empty())
        if (auto problem = write_frame_png(screenshot_path_, *on_screen))
            add_line(problems, "TRAMOL_SCREENSHOT: cannot write '" + screenshot_path_ + "': " + *problem);
    for (auto* recording : {&recording_, &key_recording_}) {
        if (!*recording) continue;
        const std::string path = (*recording)->path();
        if (auto problem = (*recording)->finish(t)) add_line(problems, "cannot finish the recording '" + path + "': " + *problem);
        recording->reset();
    }
    if (input_) {
        // Cleared before finishing starts, so a crash from here on cannot make the handler use an
        // object that is half finished or already freed.
        g_input_for_emergency = nullptr;
        if (auto problem = input_->finish())
            add_line(problems, "TRAMOL_RECORD_INPUT: cannot write '" + input_->path() + "': " + *problem);
        input_.reset();
    }
    return problems;
}

// Static, because a crash handler has no RunFiles at hand. The pointer is null before a live input
// recording starts and again once finish() reaches it, and that step is then skipped.
void RunFiles::finish_in_emergency()
{
    GifRecording::finish_all_in_emergency();
    if (g_input_for_emergency) g_input_for_emergency->finish_in_emergency();
}

}  // namespace pc
