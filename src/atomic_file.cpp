#include "atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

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
    const std::string name = final_path.filename().string();
    std::string temporary = (final_path.parent_path() / ("." + name + ".XXXXXX")).string();
    std::vector<char> pattern(temporary.begin(), temporary.end());
    pattern.push_back('\0');
    const int fd = mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) {
        const int saved = errno;
        // A name too long for a temporary one beside it is too long for the file itself.
        return error_text(saved == ENAMETOOLONG ? ENAMETOOLONG : saved);
    }
    fchmod(fd, 0644 & ~[] {
        const mode_t mask = umask(0);
        umask(mask);
        return mask;
    }());
    return std::unique_ptr<AtomicFile>(new AtomicFile(path, pattern.data(), fd));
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
