#include "input_recording.h"

#include <stdio.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

#include "formatting.h"
#include "input_script.h"

namespace pc {

namespace {

// `text` as one word of a shell's command line: as it is when nothing in it is special to a
// shell, else in single quotes (a control character, which would end the header's comment
// line, written out in the $'...' form that bash, zsh and ksh read).
std::string shell_word(const std::string& text)
{
    const bool plain = !text.empty() &&
        text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                               "0123456789_@%+=:,./-") == std::string::npos;
    if (plain) return text;
    const auto control = [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; };
    const bool controls = std::any_of(text.begin(), text.end(), control);
    std::string word = controls ? "$'" : "'";
    for (const char c : text) {
        if (controls && (control(c) || c == '\\' || c == '\'')) {
            static constexpr char kHex[] = "0123456789abcdef";
            const auto byte = static_cast<unsigned char>(c);
            word += {'\\', 'x', kHex[byte >> 4], kHex[byte & 15]};
        } else if (c == '\'') {
            word += "'\\''";
        } else {
            word += c;
        }
    }
    return word + "'";
}

}  // namespace

std::string script_time(Micros t)
{
    std::string text = std::to_string(t / 1000);
    if (const Micros rest = t % 1000) {
        text += "." + zero_padded(rest, 3);
        while (text.back() == '0') text.pop_back();
    }
    return text;
}

std::variant<std::unique_ptr<InputRecording>, std::string> InputRecording::create(const std::string& path, const std::string& toy)
{
    auto created = AtomicFile::create(path);
    if (auto* reason = std::get_if<std::string>(&created)) return *reason;
    std::unique_ptr<InputRecording> recording(new InputRecording(std::move(std::get<std::unique_ptr<AtomicFile>>(created))));
    const std::string header = "# The input " + toy +
        " saw in a live run. Play it again with\n# TRAMOL_VIDEO=headless TRAMOL_INPUT=" + shell_word(path) + " " + toy + "\n";
    if (auto problem = recording->file_->append(header.data(), header.size())) return *problem;
    return recording;
}

std::optional<std::string> InputRecording::line(Micros t, const std::string& event)
{
    const std::string text = script_time(t) + " " + event + "\n";
    return file_->append(text.data(), text.size());  // a whole line at once: a crash keeps whole lines
}

std::optional<std::string> InputRecording::mouse(Micros t, int x, int y, int buttons)
{
    return line(t, "mouse " + std::to_string(x) + " " + std::to_string(y) + (buttons ? " " + std::to_string(buttons) : ""));
}

std::optional<std::string> InputRecording::key(Micros t, const KeyEvent& key)
{
    const auto name = script_key_name(key);
    // Only a control character typed as text has no name, and no display reports one.
    if (!name) return std::nullopt;
    return line(t, "key " + *name);
}

std::optional<std::string> InputRecording::end(Micros t) { return line(t, "end"); }

std::string InputRecording::so_far() const
{
    // Read with the system's calls: a stream library would double the web page's download.
    std::string text;
    const int fd = ::open(file_->in_place() ? file_->path().c_str() : file_->temporary_path().c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return text;
    char buffer[4096];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
    close(fd);
    return text;
}

std::optional<std::string> InputRecording::finish() { return file_->commit(); }

void InputRecording::finish_in_emergency() const
{
    if (!file_->in_place()) rename(file_->temporary_path().c_str(), file_->path().c_str());
}

}  // namespace pc
