/*
 * Handles POSIX paths as text, and asks the system only for the current folder, what a path names
 * and the making of folders. parent and file_name cut at the last slash and return views into the
 * caller's characters, so the string passed in must outlive them. hidden_beside and
 * make_directories build on that pair, the latter calling itself on the parent until it meets
 * something that exists.
 */
#include "paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <vector>

namespace pc::paths {

namespace {

// True for an empty path as well, where the search also finds nothing.
bool all_slashes(std::string_view path) { return path.find_first_not_of('/') == std::string_view::npos; }

// "a//" gives "a", but of slashes alone one is kept, so that "//" gives "/" and not an empty path.
std::string_view without_trailing_slashes(std::string_view path)
{
    const std::size_t last = path.find_last_not_of('/');
    return last == std::string_view::npos ? path.substr(0, path.empty() ? 0 : 1) : path.substr(0, last + 1);
}

// `path` as lexically_normal leaves it.
std::string normal(std::string_view path)
{
    if (all_slashes(path)) return std::string(path);  // the root as written
    const bool rooted = !path.empty() && path[0] == '/';
    std::vector<std::string_view> names;
    bool trailing = false;
    // Runs while `at` equals the size too, where the rest is an empty name and is skipped; `at`
    // then moves one past the size and the loop ends.
    for (std::size_t at = 0; at <= path.size();) {
        const std::size_t end = std::min(path.find('/', at), path.size());
        const std::string_view name = path.substr(at, end - at);
        at = end + 1;
        if (name.empty()) continue;  // a doubled or final slash: a final one stays as `trailing`
        // Set anew by each name, so the last one decides: "a/." becomes "a/", "a/b" gets no slash.
        trailing = name == "." || name == "..";
        if (name == "..") {
            // A ".." takes away the name before it unless that is itself a kept "..": "a/../../b"
            // becomes "../b".
            if (!names.empty() && names.back() != "..")
                names.pop_back();
            else if (!rooted)  // at the top of a rooted path, ".." is the root itself
                names.push_back(name);
        } else if (name != ".") {
            names.push_back(name);
        }
    }
    if (!path.empty() && path.back() == '/') trailing = true;
    std::string out = rooted ? "/" : "";
    for (std::size_t i = 0; i < names.size(); ++i) out.append(i ? "/" : "").append(names[i]);
    // Only after an ordinary name: "a/b/.." gives "a/", while "../" gives "..".
    if (trailing && !names.empty() && names.back() != "..") out += '/';
    // Names that cancel out, as in "a/..", leave ".", the current folder; an empty path stays
    // empty.
    return out.empty() && !path.empty() ? "." : out;
}

}  // namespace

std::string_view file_name(std::string_view path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string_view parent(std::string_view path)
{
    if (all_slashes(path)) return path;  // "", "/"
    const std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) return {};  // "b"
    if (slash + 1 == path.size()) return without_trailing_slashes(path);  // "a/b/": the empty name after "b" goes
    return without_trailing_slashes(path.substr(0, slash + 1));  // "a//b", "/b"
}

std::string joined(std::string_view dir, std::string_view name)
{
    if (dir.empty() || (!name.empty() && name[0] == '/')) return std::string(name);
    std::string out(dir);
    if (out.back() != '/') out += '/';
    return out.append(name);
}

std::string hidden_beside(std::string_view path, std::string_view suffix)
{
    std::string name = ".";
    name.append(file_name(path)).append(suffix);
    return joined(parent(path), name);
}

std::string absolute_normal(const std::string& path)
{
    if (path.empty() || path[0] == '/') return normal(path);
    char here[PATH_MAX];
    // Without a current folder the path is still normalized, but stays relative.
    if (!getcwd(here, sizeof here)) return normal(path);
    return normal(joined(here, path));
}

bool exists(const std::string& path)
{
    struct stat info {};
    return stat(path.c_str(), &info) == 0;
}

bool is_directory(const std::string& path)
{
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

int make_directories(const std::string& path)
{
    struct stat info {};
    if (stat(path.c_str(), &info) == 0) return S_ISDIR(info.st_mode) ? 0 : ENOTDIR;
    // ENOTDIR goes on as well: for "f/x" with `f` a plain file, the call for the parent "f" finds
    // it and returns ENOTDIR.
    if (errno != ENOENT && errno != ENOTDIR) return errno;
    const std::string_view above = parent(path);
    // A single relative name has no parent to make, and a path of slashes is its own parent: the
    // size test keeps that from recursing forever.
    if (!above.empty() && above.size() < path.size())
        if (const int error = make_directories(std::string(above))) return error;
    const std::string_view name = file_name(path);
    if (name.empty() || name == "." || name == "..") return 0;  // made with the folder it names
    if (mkdir(path.c_str(), 0777) == 0) return 0;
    const int error = errno;
    // Another process may have made the folder since the stat above, which is as good as making it
    // here.
    return error == EEXIST && is_directory(path) ? 0 : error;
}

}  // namespace pc::paths
