/*
 * Takes a run's files through their life: create validates the settings, start opens the outputs,
 * page_shown hands pages on to them, and finish closes them with the last page and time. The
 * recording that toggle_recording starts is kept apart from outputs_, gets the same pages, and can
 * come and go during the run. Opened outputs are also listed in a fixed table of atomic pointers,
 * from which finish_in_emergency seals them. An output leaves that table before it is finished or
 * destroyed.
 */
#include "run_files.h"

#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

#include "atomic_file.h"
#include "formatting.h"
#include "paths.h"

namespace pc {

namespace {

// The outputs, for a crash handler, which can reach nothing else.
constexpr int kMostOutputs = 8;
// A null slot is free. Atomic, so that a handler breaking in at any moment sees a whole pointer or
// null.
std::atomic<RunOutput*> g_for_emergency[kMostOutputs];

// Takes the first null slot. A failed exchange writes the slot's value into `empty`, so it is set
// back to null for each slot.
void keep_for_emergency(RunOutput* output)
{
    for (auto& slot : g_for_emergency) {
        RunOutput* empty = nullptr;
        if (slot.compare_exchange_strong(empty, output)) return;
    }
}

// Clears only a slot that still holds this output; one the emergency path has already emptied, or
// another output's, stays as it is.
void forget_for_emergency(RunOutput* output)
{
    for (auto& slot : g_for_emergency) {
        RunOutput* held = output;
        slot.compare_exchange_strong(held, nullptr);
    }
}

// Whether two settings name one file: the same path, or the same file under another name.
bool same_file(const std::string& a, const std::string& b)
{
    // Comparing the text also works for files that do not exist yet; the stat below catches links,
    // but only where both are there.
    if (paths::absolute_normal(a) == paths::absolute_normal(b)) return true;
    struct stat first {
    }, second{};
    // An inode number is unique only within its device, so both must match.
    return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
        first.st_ino == second.st_ino;
}

// Two settings naming one file, the input script's among them: one would write over the other.
Problem shared_file(const Settings& settings)
{
    std::vector<std::pair<const char*, const std::string*>> files{{"TRAMOL_INPUT", &settings.input_path}};
    // The frame directory is a folder, not a single file, and is left out of the comparison.
    for (const OutputKind& kind : output_kinds())
        if (kind.path != &Settings::frames_dir) files.push_back({kind.setting, &(settings.*kind.path)});
    // Each pair is compared once. Empty paths are skipped, since two settings left unset would
    // otherwise count as the same file.
    for (std::size_t i = 0; i < files.size(); ++i)
        for (std::size_t j = i + 1; j < files.size(); ++j)
            if (!files[i].second->empty() && !files[j].second->empty() && same_file(*files[i].second, *files[j].second))
                return std::string(files[i].first) + " and " + files[j].first + " name the same file '" + *files[j].second +
                    "'; give each a file of its own";
    return std::nullopt;
}

void add_line(Problem& lines, const Problem& problem)
{
    if (!problem) return;
    lines = lines ? *lines + "\n" + *problem : *problem;
}

}  // namespace

RunFiles::RunFiles(const Settings& settings, std::string toy)
    : run_{std::move(toy), settings.record_raw}, save_dir_(settings.save_dir)
{}

Result<std::unique_ptr<RunFiles>> RunFiles::create(const Settings& settings, std::string toy)
{
    // The constructor is private, out of std::make_unique's reach, hence the plain new.
    std::unique_ptr<RunFiles> files(new RunFiles(settings, std::move(toy)));
    if (!paths::is_directory(files->save_dir_))
        return Failure{"TRAMOL_SAVE_DIR: '" + files->save_dir_ +
                       "' is not a folder; name an existing folder for screenshots and recordings"};
    if (auto problem = shared_file(settings)) return Failure{std::move(*problem)};
    // The files first, the frame directory last: a refused start makes nothing.
    for (const bool directory : {false, true})
        for (const OutputKind& kind : output_kinds()) {
            const std::string& path = settings.*kind.path;
            // The first pass takes every kind but the frame directory, the second the frame
            // directory alone.
            if (path.empty() || (kind.path == &Settings::frames_dir) != directory) continue;
            if (auto problem = kind.check(path)) return Failure{std::string(kind.setting) + ": " + *problem};
        }
    // The path is copied but the kind is kept by address, so the table behind output_kinds() must
    // outlive this object.
    for (const OutputKind& kind : output_kinds())
        if (const std::string& path = settings.*kind.path; !path.empty()) files->asked_.push_back({&kind, path});
    return files;
}

// Runs before the members are destroyed, so no slot is left pointing at a deleted output.
RunFiles::~RunFiles()
{
    for (auto& output : outputs_) forget_for_emergency(output.get());
}

// Stops at the first output that will not open; those opened before it stay in outputs_, still
// listed for a crash.
Problem RunFiles::start(bool live_input)
{
    for (const Asked& asked : asked_) {
        if (!live_input && asked.kind->path == &Settings::record_input_path) {
            const std::string line =
                run_.toy + ": TRAMOL_RECORD_INPUT: ignored: a run played from an input script has no live input to record\n";
            std::fputs(line.c_str(), stderr);
            continue;
        }
        auto opened = asked.kind->open(asked.path, run_);
        if (!opened) return std::string(asked.kind->setting) + ": " + opened.reason();
        outputs_.push_back(opened.take());
        // The pointer stays good when outputs_ grows, since the vector moves its unique_ptrs and
        // not the outputs themselves.
        keep_for_emergency(outputs_.back().get());
        // Borrowed from outputs_, which owns it.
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

std::string RunFiles::numbered_path(int number, const char* extension) const
{
    const std::string name = run_.toy + "-" + zero_padded(number, 4) + "." + extension;
    return paths::joined(save_dir_, name);
}

// The first number from `from` on whose name nothing holds, nor a recording under way.
int RunFiles::first_free_number(int from, const char* extension) const
{
    // No upper limit: the search ends only at a free name.
    for (int n = from;; ++n) {
        const std::string path = numbered_path(n, extension);
        if (!paths::exists(path) && !paths::exists(AtomicFile::claim_path(path))) return n;
    }
}

// Each name is taken only where nothing holds it, so that two toys saving into one folder
// never write over each other's files: a name taken meanwhile gives the next number.
std::string RunFiles::save_screenshot(const Picture& on_screen)
{
    int number = first_free_number(next_screenshot_, "png");
    const auto name_for = [this](int n) { return numbered_path(n, "png"); };
    // In the recordings' shape (TRAMOL_RECORD_SHAPE): 640 x 480 unless raw.
    const int height = run_.raw_shape ? kScreenHeight : kMonitorHeight;
    if (auto problem = write_new_frame_png(name_for, number, on_screen, height))
        return "could not save " + name_for(number) + ": " + *problem;
    // Moves on only after a save that worked; after a failure the next press searches from the
    // same number again.
    next_screenshot_ = number + 1;
    return "saved " + name_for(number);
}

// One key does both: with a recording going on it finishes that one, otherwise it starts a new
// one. The returned text reports success and failure alike.
std::string RunFiles::toggle_recording(const Picture& on_screen, Micros t)
{
    if (key_recording_) {
        // A copy, because the recording is gone before the message is put together.
        const std::string path = key_recording_->path();
        auto problem = key_recording_->finish(t);
        // Dropped even when finishing failed, so that the next press starts afresh.
        key_recording_.reset();
        return problem ? "could not finish " + path + ": " + *problem : "recorded " + path;
    }
    std::string path, problem;
    const RecordShape shape = run_.raw_shape ? RecordShape::raw : RecordShape::monitor;
    for (int tries = 0; !key_recording_ && tries < 100; ++tries) {
        // The number moves past each name tried: if 3 is free here but taken before create gets to
        // it, the next try searches from 4.
        next_recording_ = first_free_number(next_recording_, "gif");
        path = numbered_path(next_recording_++, "gif");
        auto created = GifRecording::create(path, shape, true);
        if (auto* reason = std::get_if<std::string>(&created)) {
            problem = *reason;
            // A claim on the name after a failure means somebody else got it first, which is worth
            // another number; any other failure would only repeat itself, so it ends the loop.
            if (paths::exists(AtomicFile::claim_path(path))) continue;  // another toy's, just now
            break;
        }
        key_recording_ = std::move(std::get<std::unique_ptr<GifRecording>>(created));
    }
    if (!key_recording_) return "could not record to " + path + ": " + problem;
    // The page already showing is recorded at once; otherwise the recording would have nothing
    // until the next page came.
    if (auto failed = key_recording_->page_shown(on_screen, t)) {
        key_recording_.reset();
        return *failed;
    }
    return "recording to " + path + " (the same key stops it)";
}

// A second call does nothing and reports no problem. Failures are gathered rather than returned at
// once, so that one bad output does not keep the others from being finished.
Problem RunFiles::finish(const Picture* on_screen, Micros t)
{
    if (finished_) return std::nullopt;
    finished_ = true;
    Problem problems;
    for (auto& output : outputs_) {
        // Taken off the list first, so that a crash during finish does not seal an output that is
        // halfway through it.
        forget_for_emergency(output.get());
        add_line(problems, output->finish(on_screen, t));
    }
    // From here on input_recording() gives null rather than a recording already finished.
    input_ = nullptr;
    if (key_recording_) {
        const std::string path = key_recording_->path();
        if (auto problem = key_recording_->finish(t))
            add_line(problems, "cannot finish the recording '" + path + "': " + *problem);
        key_recording_.reset();
    }
    return problems;
}

// The exchange takes each pointer out as it reads it, so an output is sealed at most once even if
// this is entered again.
void RunFiles::finish_in_emergency()
{
    for (auto& slot : g_for_emergency)
        if (RunOutput* output = slot.exchange(nullptr)) output->seal_in_emergency();
    GifRecording::finish_all_in_emergency();  // the host key's recording too
}

}  // namespace pc
