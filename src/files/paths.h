// The few path operations the run's files need, on the system's calls alone: the same
// answers as std::filesystem's (its parent_path, filename, operator/, lexically_normal and
// create_directories, on POSIX paths), without the library, which with the printf its error
// codes bring was a tenth of the web build.
#pragma once

#include <string>
#include <string_view>

namespace pc::paths {

// What follows the last slash: "" for "a/" and "/".
std::string_view file_name(std::string_view path);

// The path without its last name and the slashes before it: "a" for "a//b" and for "a/",
// "/" for "/b", "" for "b"; a path of slashes alone, or nothing, is its own parent.
std::string_view parent(std::string_view path);

// `name` inside `dir` (`name` itself when it is absolute or `dir` empty).
std::string joined(std::string_view dir, std::string_view name);

// The hidden name "." + file_name(path) + suffix beside `path`, in its folder.
std::string hidden_beside(std::string_view path, std::string_view suffix);

// `path` made absolute from the current folder (where it can be told) and lexically normal:
// single slashes, no "." names, no "name/.." pairs.
std::string absolute_normal(const std::string& path);

// Whether something is there (following links), whether it is a folder.
bool exists(const std::string& path);
bool is_directory(const std::string& path);

// Makes the folder and any missing folder above it: 0, or the errno of the first that
// could not be made (ENOTDIR where something that is not a folder is in the way).
int make_directories(const std::string& path);

}  // namespace pc::paths
