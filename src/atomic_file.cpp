#include "atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace pc {

namespace {

std::string error_text(int error) { return std::strerror(error); }

}  // namespace

std::variant<std::unique_ptr<AtomicFile>, std::string> AtomicFile::create(const std::string& path)
{
    if (path.empty()) return std::string("no file name");
    std::error_code error;
    if (std::filesystem::is_directory(path, error)) return std::string("it is a directory");
    const std::filesystem::path final_path(path);
    // A hidden name beside the final one, unique by the process and a count of its files
    // (O_EXCL makes sure no other file has it), made with the mode any new file gets: read
    // and write for its owner, read for the others, less the umask.
    const std::string stem = (final_path.parent_path() / ("." + final_path.filename().string() + "." + std::to_string(getpid()) + ".")).string();
    static unsigned long count = 0;
    for (int attempt = 0;; ++attempt) {
        std::string temporary = stem + std::to_string(++count);
        const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) return std::unique_ptr<AtomicFile>(new AtomicFile(path, std::move(temporary), fd));
        // A name too long for a temporary one beside it is too long for the file itself.
        if (errno != EEXIST || attempt == 100) return error_text(errno);
    }
}

AtomicFile::~AtomicFile()
{
    if (fd_ < 0) return;
    close(fd_);
    unlink(temporary_.c_str());
}

std::optional<std::string> AtomicFile::append(const void* data, std::size_t size)
{
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = write(fd_, bytes, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return error_text(n < 0 ? errno : ENOSPC);
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
    return std::nullopt;
}

std::optional<std::string> AtomicFile::commit()
{
    const int fd = fd_;
    fd_ = -1;
    if (close(fd) != 0) {
        const int saved = errno;
        unlink(temporary_.c_str());
        return error_text(saved);
    }
    if (rename(temporary_.c_str(), path_.c_str()) != 0) {
        const int saved = errno;
        unlink(temporary_.c_str());
        return error_text(saved);
    }
    return std::nullopt;
}

std::optional<std::string> check_writable(const std::string& path)
{
    auto file = AtomicFile::create(path);
    if (auto* reason = std::get_if<std::string>(&file)) return *reason;
    return std::nullopt;  // the temporary file goes with it
}

}  // namespace pc
