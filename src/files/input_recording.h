// The input a live run's toy saw, written as an input script: each change of the mouse
// driver's position or buttons and each key, at the emulated time a headless run of the
// same program would have reached that point. Played again in the headless display, it
// gives the frames the live run showed.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "atomic_file.h"
#include "clock.h"
#include "keys.h"

namespace pc {

class InputRecording {
public:
    // The reason (for a message naming the file) when it cannot be made.
    static std::variant<std::unique_ptr<InputRecording>, std::string> create(const std::string& path, const std::string& toy);

    // Each returns the reason when the line could not be written.
    std::optional<std::string> mouse(Micros t, int x, int y, int buttons);
    std::optional<std::string> key(Micros t, const KeyEvent& key);
    std::optional<std::string> end(Micros t);
    // Gives the file its name; the reason when that failed.
    std::optional<std::string> finish();
    const std::string& path() const { return file_->path(); }
    // The lines written so far, read back (empty when they cannot be read).
    std::string so_far() const;

    // For a crash: the lines written so far, under the file's name. Async-signal-safe.
    void finish_in_emergency() const;

private:
    explicit InputRecording(std::unique_ptr<AtomicFile> file) : file_(std::move(file)) {}
    std::optional<std::string> line(Micros t, const std::string& event);

    std::unique_ptr<AtomicFile> file_;
};

// Milliseconds as scripts write them: whole, or with the decimals the microseconds need.
std::string script_time(Micros t);

}  // namespace pc
