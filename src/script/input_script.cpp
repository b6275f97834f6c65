#include "input_script.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "quoting.h"
#include "utf8.h"

namespace pc {

namespace {

constexpr const char* kForms = "'<ms> mouse <x> <y> [<buttons>]', '<ms> key [<key>]' or '<ms> end'";

// The words of a line, split at white space; no form has more than five, so only the first
// six are kept (and all are counted).
struct Words {
    static constexpr std::size_t kKept = 6;
    std::string_view word[kKept];
    std::size_t count = 0;
    std::string_view operator[](std::size_t n) const { return word[n]; }
    std::size_t size() const { return count; }
};

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// A word that starts with '#' after an event's first two words starts a comment, which runs
// to the end of the line (`rest`, after the word); only a '#' that ends a key line is that key.
bool starts_comment(const Words& words, std::string_view word, std::string_view rest)
{
    if (words.count < 2 || word[0] != '#') return false;
    const bool last_word = rest.find_first_not_of(" \t\n\v\f\r") == std::string_view::npos;
    return !(words.count == 2 && words.word[1] == "key" && word == "#" && last_word);
}

Words split_words(std::string_view line)
{
    Words words;
    for (std::size_t at = 0;;) {
        while (at < line.size() && is_space(line[at])) ++at;
        if (at == line.size()) return words;
        const std::size_t start = at;
        while (at < line.size() && !is_space(line[at])) ++at;
        const std::string_view word = line.substr(start, at - start);
        if (starts_comment(words, word, line.substr(at))) return words;
        if (words.count < Words::kKept) words.word[words.count] = word;
        ++words.count;
    }
}

bool all_digits(std::string_view s)
{
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// Milliseconds, whole or with up to three decimals, as whole microseconds; -1 when the word
// is no such time, -2 when it is later than kMaxScriptTime.
Micros parse_time(std::string_view word)
{
    const auto dot = word.find('.');
    const std::string_view whole = word.substr(0, dot);
    const std::string_view frac = dot == std::string_view::npos ? std::string_view() : word.substr(dot + 1);
    if (!all_digits(whole)) return -1;
    if (dot != std::string_view::npos && (!all_digits(frac) || frac.size() > 3)) return -1;
    Micros us = 0;
    for (char c : whole) {
        us = us * 10 + (c - '0') * 1000;
        if (us > kMaxScriptTime) return -2;  // long before it could overflow
    }
    Micros scale = 100;
    for (char c : frac) {
        us += (c - '0') * scale;
        scale /= 10;
    }
    return us > kMaxScriptTime ? -2 : us;
}

std::optional<std::int32_t> parse_int32(std::string_view word)
{
    std::int32_t value = 0;
    const char* first = word.data();
    const char* last = word.data() + word.size();
    if (first != last && *first == '+') ++first;
    const auto [end, error] = std::from_chars(first, last, value);
    if (error != std::errc() || end != last || first == last) return std::nullopt;
    return value;
}

// The names of the keys without a character, as scripts write them.
struct NamedKey {
    const char* name;
    Key key;
};
constexpr NamedKey kNamedKeys[] = {
    {"esc", Key::escape},
    {"enter", Key::enter},
    {"backspace", Key::backspace},
    {"tab", Key::tab},
    {"insert", Key::insert},
    {"delete", Key::del},
    {"home", Key::home},
    {"end", Key::end},
    {"pageup", Key::page_up},
    {"pagedown", Key::page_down},
    {"up", Key::up},
    {"down", Key::down},
    {"left", Key::left},
    {"right", Key::right},
    {"pause", Key::pause},
    {"f1", Key::f1},
    {"f2", Key::f2},
    {"f3", Key::f3},
    {"f4", Key::f4},
    {"f5", Key::f5},
    {"f6", Key::f6},
    {"f7", Key::f7},
    {"f8", Key::f8},
    {"f9", Key::f9},
    {"f10", Key::f10},
    {"f11", Key::f11},
    {"f12", Key::f12},
};
struct NamedModifier {
    const char* prefix;
    unsigned bit;
};
constexpr NamedModifier kNamedModifiers[] = {{"ctrl+", kCtrl}, {"alt+", kAlt}, {"shift+", kShift}};

// One printable character, as UTF-8: the character, or nothing when the word is not exactly one.
std::optional<char32_t> one_character(const std::string& word)
{
    const auto c = utf8::single_character(word);
    if (!c || *c <= ' ' || *c == 0x7F || (*c >= 0x80 && *c < 0xA0)) return std::nullopt;
    return c;
}

std::string lower_case(std::string_view word)
{
    std::string lower(word);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return lower;
}

// Names are read in any case (F12, Esc, Ctrl+); a single character is itself ('A' is not 'a').
std::optional<KeyEvent> parse_key(std::string word)
{
    unsigned modifiers = 0;
    for (bool found = true; found;) {
        found = false;
        for (const auto& m : kNamedModifiers) {
            const std::string prefix = m.prefix;
            if (word.size() > prefix.size() && lower_case(std::string_view(word).substr(0, prefix.size())) == prefix) {
                modifiers |= m.bit;
                word.erase(0, prefix.size());
                found = true;
            }
        }
    }
    if (const auto c = one_character(word)) return typed(*c, modifiers);
    const std::string name = lower_case(word);
    if (name == "space") return typed(' ', modifiers);
    for (const auto& named : kNamedKeys)
        if (name == named.name) return pressed(named.key, modifiers);
    return std::nullopt;
}

std::string got(std::string_view word) { return ", got " + quoted(word); }

// Reads one event line, or says what was expected.
std::variant<ScriptEvent, std::string> parse_line(const Words& words)
{
    ScriptEvent event;
    const Micros time = parse_time(words[0]);
    if (time == -2) return "expected a time of at most " + std::to_string(kMaxScriptTime / 1000) + " ms (a day)" + got(words[0]);
    if (time < 0) return "expected a time in milliseconds (like 120 or 120.5, at most three decimals) first" + got(words[0]);
    event.time = time;
    if (words.size() < 2) return std::string("expected an event after the time: ") + kForms;
    const std::string_view verb = words[1];
    if (verb == "mouse") {
        event.kind = ScriptEvent::Kind::mouse;
        if (words.size() < 4 || words.size() > 5) return "expected '<ms> mouse <x> <y> [<buttons>]'";
        const auto x = parse_int32(words[2]);
        const auto y = parse_int32(words[3]);
        if (!x || !y)
            return "expected whole-number mouse coordinates that fit in 32 bits" +
                got(std::string(words[2]) + " " + std::string(words[3]));
        event.x = *x;
        event.y = *y;
        if (words.size() == 5) {
            const auto mask = parse_int32(words[4]);
            if (!mask || *mask < 0 || *mask > 7) return "expected a button mask 0..7 (1 left, 2 right, 4 middle)" + got(words[4]);
            event.buttons = *mask;
        }
    } else if (verb == "key") {
        event.kind = ScriptEvent::Kind::key;
        event.key = typed(' ');
        if (words.size() > 3) return "expected '<ms> key [<key>]' with one key";
        if (words.size() == 3) {
            const auto key = parse_key(std::string(words[2]));
            if (!key)
                return "expected a key: one printable character, esc, enter or space, or a key's name such as f1, up "
                       "or pagedown, after ctrl+, alt+ or shift+ if held" +
                    got(words[2]);
            event.key = *key;
        }
    } else if (verb == "end") {
        event.kind = ScriptEvent::Kind::end;
        if (words.size() != 2) return "expected nothing after 'end'";
    } else {
        return std::string("expected ") + kForms + got(verb);
    }
    return event;
}

// Owns a file descriptor.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    Fd& operator=(Fd&& other) noexcept
    {
        std::swap(fd_, other.fd_);
        return *this;
    }
    ~Fd()
    {
        if (fd_ >= 0) close(fd_);
    }
    int get() const { return fd_; }

private:
    int fd_;
};

// The lines of a file, read in pieces: at most `size` bytes (the file's size when it was
// checked), and never more than a line's limit held at once.
class LineReader {
public:
    enum class Status {
        line,
        too_long,
        end,
        error
    };

    LineReader(int fd, std::uint64_t size) : fd_(fd), left_(size) {}

    // The next line, without its '\n' (a line longer than the limit may come as a line, to
    // be refused by the script reader); `error` is errno for Status::error (0: the
    // file ended before its size).
    Status next(std::string_view& line, int& error)
    {
        for (;;) {
            const char* start = buffer_ + begin_;
            if (const void* newline = std::memchr(start, '\n', end_ - begin_)) {
                const std::size_t length = static_cast<const char*>(newline) - start;
                begin_ += length + 1;
                line = std::string_view(start, length);
                return Status::line;
            }
            if (end_ - begin_ > kMaxScriptLineBytes + 1) return Status::too_long;  // + 1: room for a '\r' before the '\n'

            if (left_ == 0) {
                if (begin_ == end_) return Status::end;
                line = std::string_view(start, end_ - begin_);
                begin_ = end_;
                return Status::line;
            }
            std::memmove(buffer_, start, end_ - begin_);
            end_ -= begin_;
            begin_ = 0;
            const std::size_t room = std::min<std::uint64_t>(sizeof buffer_ - end_, left_);
            const ssize_t n = read(fd_, buffer_ + end_, room);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                error = n < 0 ? errno : 0;
                return Status::error;
            }
            end_ += static_cast<std::size_t>(n);
            left_ -= static_cast<std::uint64_t>(n);
        }
    }

private:
    static_assert(kMaxScriptLineBytes < 16 * 1024);
    int fd_;
    std::uint64_t left_;
    char buffer_[64 * 1024];
    std::size_t begin_ = 0, end_ = 0;
};

Failure cannot_read(const std::string& path, const std::string& why)
{
    return Failure{"TRAMOL_INPUT: cannot read the input script '" + escaped(path) + "': " + why};
}

}  // namespace

// ---------------------------------------------------------------------------------------

ScriptReader::ScriptReader(std::string_view name) : name_(escaped(name)) {}

std::string ScriptReader::where() const { return name_ + ":" + std::to_string(number_) + ": "; }

ScriptReader::Result ScriptReader::line(std::string_view text)
{
    constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";  // some editors start a file with it
    if (number_ == 0 && text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    if (text.size() > kMaxScriptLineBytes) return line_too_long();
    ++number_;
    const Words words = split_words(text);
    if (words.size() == 0 || words[0][0] == '#') return std::monostate{};
    if (last_ && last_->kind == ScriptEvent::Kind::end)
        return where() + "expected no line after 'end', which must be the last event";
    auto parsed = parse_line(words);
    if (auto* message = std::get_if<std::string>(&parsed)) return where() + *message;
    const auto& event = std::get<ScriptEvent>(parsed);
    if (last_ && event.time < last_->time)
        return where() + "expected a time no earlier than the line before (times never decrease)" + got(words[0]);
    last_ = event;
    return event;
}

ScriptReader::Result ScriptReader::line_too_long()
{
    ++number_;
    return where() + "expected a line of at most " + std::to_string(kMaxScriptLineBytes) + " bytes";
}

std::optional<ScriptEvent> ScriptReader::finish() const
{
    if (last_ && last_->kind == ScriptEvent::Kind::end) return std::nullopt;
    ScriptEvent end;
    end.time = last_ ? last_->time : 0;
    return end;
}

std::variant<std::vector<ScriptEvent>, std::string> parse_script(std::string_view text, const std::string& name)
{
    std::vector<ScriptEvent> events;
    ScriptReader reader(name);
    while (!text.empty()) {
        const std::size_t newline = text.find('\n');
        const std::string_view line = text.substr(0, newline);
        text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);
        auto result = reader.line(line);
        if (auto* message = std::get_if<std::string>(&result)) return std::move(*message);
        if (auto* event = std::get_if<ScriptEvent>(&result)) events.push_back(*event);
    }
    if (const auto end = reader.finish()) events.push_back(*end);
    return events;
}

// ---------------------------------------------------------------------------------------

// The script file during the run: read a second time, a line at a time, as its events
// fall due. It was checked whole before; should it fail now, it changed under the run.
class InputScript::File {
public:
    File(Fd fd, const struct stat& checked, std::string path)
        : fd_(std::move(fd)), lines_(fd_.get(), static_cast<std::uint64_t>(checked.st_size)), reader_(path),
          path_(std::move(path)), checked_(checked)
    {}

    bool ran_out() const { return ran_out_; }  // the end came with the last line, not an end line

    std::optional<ScriptEvent> next()
    {
        if (done_) return std::nullopt;
        for (;;) {
            std::string_view line;
            int error = 0;
            ScriptReader::Result result;
            switch (lines_.next(line, error)) {
            case LineReader::Status::line: result = reader_.line(line); break;
            case LineReader::Status::too_long: result = reader_.line_too_long(); break;
            case LineReader::Status::error: changed(error ? std::strerror(error) : "it is shorter now"); return std::nullopt;
            case LineReader::Status::end:
                done_ = true;
                ran_out_ = true;
                return reader_.finish();
            }
            if (auto* message = std::get_if<std::string>(&result)) {
                changed(*message);
                return std::nullopt;
            }
            if (auto* event = std::get_if<ScriptEvent>(&result)) {
                // Read ahead in pieces, the lines would not show a change made after: the file's time does.
                if (written_since_checked()) {
                    changed("it was written to after it was checked");
                    return std::nullopt;
                }
                done_ = event->kind == ScriptEvent::Kind::end;  // the check found nothing after it
                return *event;
            }
        }
    }

    // Why it stopped before its end: it changed under the run, which cannot go on as the
    // script said.
    const Problem& problem() const { return problem_; }

private:
    bool written_since_checked() const
    {
        struct stat now {};
        return fstat(fd_.get(), &now) != 0 || now.st_size != checked_.st_size || now.st_mtim.tv_sec != checked_.st_mtim.tv_sec ||
            now.st_mtim.tv_nsec != checked_.st_mtim.tv_nsec;
    }

    void changed(const std::string& why)
    {
        done_ = true;
        problem_ = "TRAMOL_INPUT: the input script '" + escaped(path_) + "' changed while it was played: " + why;
    }

    Fd fd_;
    LineReader lines_;
    ScriptReader reader_;
    std::string path_;
    struct stat checked_;  // the file as it was checked
    bool done_ = false;
    Problem problem_;
    bool ran_out_ = false;
};

std::optional<std::string> script_key_name(const KeyEvent& key)
{
    std::string name;
    for (const auto& m : kNamedModifiers)
        if (key.modifiers & m.bit) name += m.prefix;
    if (key.key == Key::character) {
        if (key.character == ' ') return name + "space";
        if (key.character < ' ' || key.character == 0x7F || (key.character >= 0x80 && key.character < 0xA0) ||
            key.character > 0x10FFFF)
            return std::nullopt;
        utf8::append(name, key.character);
        return name;
    }
    for (const auto& named : kNamedKeys)
        if (key.key == named.key) return name + named.name;
    return std::nullopt;
}

InputScript::InputScript(std::vector<ScriptEvent> events) : events_(std::move(events))
{
    if (events_.empty()) events_.push_back(ScriptEvent{});  // no script: the run ends at once
    advance();
}

InputScript::InputScript(InputScript&&) noexcept = default;
InputScript& InputScript::operator=(InputScript&&) noexcept = default;
InputScript::~InputScript() = default;

Result<InputScript> InputScript::open(const std::string& path)
{
    // Not blocking: a FIFO without a writer must not hang the start.
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (fd.get() < 0) return cannot_read(path, std::strerror(errno));
    struct stat info {};
    if (fstat(fd.get(), &info) != 0) return cannot_read(path, std::strerror(errno));
    if (S_ISDIR(info.st_mode)) return cannot_read(path, "it is a directory");
    if (!S_ISREG(info.st_mode))
        return cannot_read(path, "it is not a regular file (a script is read twice: checked at start-up, then played)");
    const auto size = static_cast<std::uint64_t>(info.st_size);

    // The first pass: every line checked, nothing kept.
    {
        LineReader lines(fd.get(), size);
        ScriptReader reader(path);
        for (;;) {
            std::string_view line;
            int error = 0;
            ScriptReader::Result result;
            const auto status = lines.next(line, error);
            if (status == LineReader::Status::end) break;
            if (status == LineReader::Status::error) return cannot_read(path, error ? std::strerror(error) : "it became shorter");
            result = status == LineReader::Status::line ? reader.line(line) : reader.line_too_long();
            if (auto* message = std::get_if<std::string>(&result)) return Failure{"TRAMOL_INPUT: " + *message};
        }
    }
    if (lseek(fd.get(), 0, SEEK_SET) != 0) return cannot_read(path, std::strerror(errno));

    InputScript script;
    script.file_ = std::make_unique<File>(std::move(fd), info, path);
    script.advance();
    return script;
}

void InputScript::advance()
{
    if (file_) {
        next_ = file_->next();
        if (next_ && next_->kind == ScriptEvent::Kind::end) ran_out_ = file_->ran_out();
        if (!next_) {
            changed_ = file_->problem();
            file_.reset();  // played to its end: the file is closed
        }
        return;
    }
    next_ = at_ < events_.size() ? std::optional(events_[at_++]) : std::nullopt;
}

Problem InputScript::deliver_until(Micros now, InputSink& sink)
{
    while (!changed_ && next_ && next_->time <= now) {
        const ScriptEvent e = *next_;
        advance();
        switch (e.kind) {
        case ScriptEvent::Kind::mouse:
            sink.mouse_moved(e.x, e.y);
            sink.buttons_changed(e.buttons);
            break;
        case ScriptEvent::Kind::key: sink.key_pressed(e.key); break;
        case ScriptEvent::Kind::end: sink.closed(); break;
        }
    }
    return changed_;
}

std::optional<Micros> InputScript::next_time() const
{
    if (!next_) return std::nullopt;
    return next_->time;
}

}  // namespace pc
