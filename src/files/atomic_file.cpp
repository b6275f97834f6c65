#include "atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "paths.h"

namespace pc {

namespace {

std::string error_text(int error) { return std::strerror(error); }

// Opens a device or a FIFO for writing: not waiting for a FIFO's reader (there must be one).
int open_in_place(const std::string& path)
{
    const int fd = open(path.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

}  // namespace

std::variant<bool, std::string> written_in_place(const std::string& path)
{
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0 || S_ISREG(info.st_mode) || S_ISDIR(info.st_mode)) return false;
    const bool link = S_ISLNK(info.st_mode);
    if (link && (stat(path.c_str(), &info) != 0 || S_ISREG(info.st_mode)))
        return std::string("it is a symbolic link to a regular file or to nothing, which is neither replaced nor "
                           "written through; name the file itself");
    if (S_ISDIR(info.st_mode)) return false;  // refused as a folder
    if (S_ISCHR(info.st_mode) || S_ISFIFO(info.st_mode)) return true;
    return std::string(S_ISSOCK(info.st_mode) ? "it is a socket" : "it is a block device") +
        ", not a regular file, a character device or a FIFO";
}

std::string AtomicFile::claim_path(const std::string& path) { return paths::hidden_beside(path, ".part"); }

std::variant<std::unique_ptr<AtomicFile>, std::string> AtomicFile::create(const std::string& path, bool claim)
{
    if (path.empty()) return std::string("no file name");
    if (paths::is_directory(path)) return std::string("it is a directory");
    const auto in_place = written_in_place(path);
    if (auto* reason = std::get_if<std::string>(&in_place)) return *reason;
    if (std::get<bool>(in_place)) {
        const int fd = open_in_place(path);
        if (fd < 0) return error_text(errno == ENXIO ? EPIPE : errno);  // ENXIO: a FIFO nobody reads
        return std::unique_ptr<AtomicFile>(new AtomicFile(path, std::string(), fd));
    }
    if (claim) {
        std::string temporary = claim_path(path);
        const int fd = open(temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) return error_text(errno);
        return std::unique_ptr<AtomicFile>(new AtomicFile(path, std::move(temporary), fd, true));
    }
    // A hidden name beside the final one, this process's own: made new (O_EXCL), so it is
    // never another's file, with the mode the umask gives any new file.
    static unsigned serial = 0;
    const std::string stem = paths::hidden_beside(path, ".") + std::to_string(getpid()) + ".";
    for (int tries = 0; tries < 100; ++tries) {
        std::string temporary = stem + std::to_string(++serial);
        const int fd = open(temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) return std::unique_ptr<AtomicFile>(new AtomicFile(path, std::move(temporary), fd));
        if (errno != EEXIST) return error_text(errno);
    }
    return error_text(EEXIST);
}

AtomicFile::~AtomicFile()
{
    if (fd_ >= 0) close(fd_);
    if (!given_ && !in_place()) unlink(temporary_.c_str());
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

std::optional<std::string> AtomicFile::close_fd()
{
    const int fd = fd_;
    fd_ = -1;
    if (fd < 0 || close(fd) == 0) return std::nullopt;
    const int saved = errno;
    given_ = true;
    if (!in_place()) unlink(temporary_.c_str());
    return error_text(saved);
}

std::variant<bool, std::string> AtomicFile::commit_as_new(const std::string& name)
{
    if (auto problem = close_fd()) return *problem;
    if (in_place()) return true;
    // A hard link is made only where nothing holds the name; the temporary name then goes.
    if (link(temporary_.c_str(), name.c_str()) == 0) {
        given_ = true;
        unlink(temporary_.c_str());
        return true;
    }
    if (errno == EEXIST) return false;
    const bool no_links = errno == EPERM || errno == ENOSYS || errno == EOPNOTSUPP || errno == EMLINK;
    if (no_links && access(name.c_str(), F_OK) != 0 && rename(temporary_.c_str(), name.c_str()) == 0) {
        given_ = true;  // a file system without hard links: the name was free a moment before
        return true;
    }
    const int saved = no_links && access(name.c_str(), F_OK) == 0 ? EEXIST : errno;
    if (saved == EEXIST) return false;
    given_ = true;
    unlink(temporary_.c_str());
    return error_text(saved);
}

std::optional<std::string> AtomicFile::commit()
{
    if (claimed_) {
        const auto given = commit_as_new(path_);
        if (auto* reason = std::get_if<std::string>(&given)) return *reason;
        if (!std::get<bool>(given)) return "the name was taken meanwhile; the file stays as " + temporary_;
        return std::nullopt;
    }
    if (auto problem = close_fd()) return problem;
    given_ = true;
    if (in_place()) return std::nullopt;
    if (rename(temporary_.c_str(), path_.c_str()) != 0) {
        const int saved = errno;
        unlink(temporary_.c_str());
        return error_text(saved);
    }
    return std::nullopt;
}

int AtomicFile::commit_now() noexcept
{
    const int saved = errno;
    int error = 0;
    if (fd_ >= 0 && close(fd_) != 0) error = errno;
    fd_ = -1;
    if (!error && !in_place() && !given_) {
        if (!claimed_) {
            if (rename(temporary_.c_str(), path_.c_str()) != 0) error = errno;
        } else if (link(temporary_.c_str(), path_.c_str()) == 0) {
            unlink(temporary_.c_str());  // a hard link is made only where nothing holds the name
        } else {
            error = errno;
            if (error != EEXIST && access(path_.c_str(), F_OK) != 0)  // a file system without hard links
                error = rename(temporary_.c_str(), path_.c_str()) == 0 ? 0 : errno;
        }
    }
    given_ = true;
    errno = saved;
    return error;
}

std::optional<std::string> check_writable(const std::string& path)
{
    const auto in_place = written_in_place(path);
    if (auto* reason = std::get_if<std::string>(&in_place)) return *reason;
    if (std::get<bool>(in_place))  // not opened: a FIFO's reader would take the close for the end
        return access(path.c_str(), W_OK) == 0 ? std::nullopt : std::optional(error_text(errno));
    auto file = AtomicFile::create(path);
    if (auto* reason = std::get_if<std::string>(&file)) return *reason;
    return std::nullopt;  // the temporary file goes with it
}

}  // namespace pc
