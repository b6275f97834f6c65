// A file that appears under its name only when it is complete: it is written under a hidden
// temporary name beside its final one, and renamed when done. Until then the final name
// holds whatever it held before, or nothing.
//
// A name that holds a character device or a FIFO, itself or at the end of a symbolic link
// (/dev/null, /dev/stdout), is written in place instead: nothing is ever renamed over such a
// file. A socket or a block device there is refused, and so is a symbolic link to a regular
// file or to nothing (neither replaced nor followed).
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace pc {

class AtomicFile {
public:
    // Makes the temporary file; the reason when it cannot be made there (for a message
    // that names `path`). With `claim`, the temporary name is claim_path(path), made only
    // when nobody holds it (another run writing a file of that name), and the final name is
    // given only where nothing holds it yet, never replacing a file.
    static std::variant<std::unique_ptr<AtomicFile>, std::string> create(const std::string& path, bool claim = false);
    static std::string claim_path(const std::string& path);  // .<name>.part beside it
    ~AtomicFile();  // a file never committed is removed
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    int fd() const { return fd_; }
    const std::string& path() const { return path_; }
    const std::string& temporary_path() const { return temporary_; }
    bool in_place() const { return temporary_.empty(); }  // written to its name directly

    // Writes all of `size` bytes at the end; the reason when they could not be written.
    std::optional<std::string> append(const void* data, std::size_t size);
    // Closes the file and gives it its name; the reason when that failed (the file is then
    // removed; a claimed one whose name was taken meanwhile stays under its claim).
    std::optional<std::string> commit();
    // The same without allocating, for a crash-signal handler: 0, or the errno of what failed.
    int commit_now() noexcept;
    // Closes the file and gives it `name` only when nothing holds that name yet, never
    // replacing a file: true when given, false when the name is taken (the file waits for
    // another); the reason when it failed (the file is then removed).
    std::variant<bool, std::string> commit_as_new(const std::string& name);

private:
    AtomicFile(std::string path, std::string temporary, int fd, bool claimed = false)
        : path_(std::move(path)), temporary_(std::move(temporary)), fd_(fd), claimed_(claimed)
    {}
    std::optional<std::string> close_fd();

    std::string path_, temporary_;
    int fd_;
    bool claimed_;
    bool given_ = false;  // the temporary file has its name or is gone
};

// Whether a file could be written at `path`, by making and removing one beside it (or, for a
// file written in place, by its type and permissions alone): the reason when not.
std::optional<std::string> check_writable(const std::string& path);

// Whether `path` names a character device or a FIFO (itself or through symbolic links): such
// a file is written in place. The reason when `path` is a file of a kind that cannot be written.
std::variant<bool, std::string> written_in_place(const std::string& path);

}  // namespace pc
