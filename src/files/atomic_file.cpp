#include "atomic_file.h"

#include <fcntl.h>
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
    // A hidden name beside the final one, this process's own: made new (O_EXCL), so it is
    // never another's file, with the mode the umask gives any new file.
    static unsigned serial = 0;
    const std::string stem = (final_path.parent_path() / ("." + final_path.filename().string() + ".")).string() +
                             std::to_string(getpid()) + ".";
    for (int tries = 0; tries < 100; ++tries) {
        std::string temporary = stem + std::to_string(++serial);
        const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) return std::unique_ptr<AtomicFile>(new AtomicFile(path, std::move(temporary), fd));
        if (errno != EEXIST) return error_text(errno);
    }
    return error_text(EEXIST);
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
    if (const int error = commit_now()) return error_text(error);
    return std::nullopt;
}

int AtomicFile::commit_now() noexcept
{
    const int fd = fd_;
    fd_ = -1;
    if (fd < 0) return EBADF;
    const int saved = errno;
    int error = 0;
    if (close(fd) != 0 || rename(temporary_.c_str(), path_.c_str()) != 0) {
        error = errno;
        unlink(temporary_.c_str());
    }
    errno = saved;
    return error;
}

std::optional<std::string> check_writable(const std::string& path)
{
    auto file = AtomicFile::create(path);
    if (auto* reason = std::get_if<std::string>(&file)) return *reason;
    return std::nullopt;  // the temporary file goes with it
}

}  // namespace pc
