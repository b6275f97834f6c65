// The run's files' path operations give std::filesystem's answers (the web build does without
// it): names, parents, joins and normal forms over awkward paths, and folders made or refused
// with the error create_directories gives.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "paths.h"

namespace fs = std::filesystem;

namespace {

// Doubled slashes, trailing slashes, dots and climbs above the root are where a hand-written
// splitter and std::filesystem most easily disagree.
constexpr const char* kPaths[] = {
    "",
    "/",
    "//",
    "///",
    "a",
    "a/",
    "a//",
    "/a",
    "//a",
    "a/b",
    "a//b",
    "a/b/",
    "a/b//",
    "/a/b/",
    ".",
    "..",
    "./a",
    "a/.",
    "a/./",
    "a/..",
    "a/../",
    "../a",
    "../a/..",
    "/..",
    "/../a",
    "/a/../..",
    "a/b/../../..",
    ".a.part",
    "x/.hidden",
    "tramol-0001.png",
    "/tmp/frames/000001.png",
};

TEST(Paths, NamesParentsAndJoinsAreTheLibrarys)
{
    for (const std::string path : kPaths) {
        const fs::path p(path);
        EXPECT_EQ(pc::paths::file_name(path), p.filename().string()) << "'" << path << "'";
        EXPECT_EQ(pc::paths::parent(path), p.parent_path().string()) << "'" << path << "'";
        // The dot goes before the name and not before the path: "a/b" gives "a/.b.part", in the
        // same folder as "a/b".
        EXPECT_EQ(pc::paths::hidden_beside(path, ".part"), (p.parent_path() / ("." + p.filename().string() + ".part")).string())
            << "'" << path << "'";
        // A relative name is appended, with a slash only where one is needed, while "/abs"
        // replaces the whole left side, as operator/ does.
        for (const char* name : {"n.png", "/abs"})
            EXPECT_EQ(pc::paths::joined(path, name), (p / name).string()) << "'" << path << "' / " << name;
        // The empty path is left out of this comparison. The normal form is worked out on the text
        // alone, so "/a/../.." ends at "/".
        if (!path.empty()) {
            EXPECT_EQ(pc::paths::absolute_normal(path), fs::absolute(p).lexically_normal().string()) << "'" << path << "'";
        }
    }
}

// Each case in a fresh folder holding a file "file" and a folder "dir".
TEST(Paths, FoldersAreMadeOrRefusedAsCreateDirectoriesDoes)
{
    const fs::path root = fs::path(::testing::TempDir()) / "paths_make";
    const char* cases[] = {"new",  "new/deeper/still", "new/",     "new//x/", "new/./x", "new/../x", "dir", "dir/", "dir/x",
                           "file", "file/x",           "file/x/y", "dir/./",  "./new"};
    for (const std::string relative : cases) {
        std::error_code library;
        int ours = 0;
        // The library goes first and ours second, each from the same rebuilt folder, so neither
        // finds what the other made.
        for (const bool library_makes : {true, false}) {
            fs::remove_all(root);
            fs::create_directories(root / "dir");
            // The unnamed stream closes at the end of the statement, so the file is complete
            // before anything is made beside it.
            std::ofstream(root / "file") << "x";
            const std::string path = (root / relative).string();
            if (library_makes) {
                fs::create_directories(path, library);
            } else {
                ours = pc::paths::make_directories(path);
            }
            EXPECT_EQ(pc::paths::is_directory(path), fs::is_directory(path)) << relative;
            EXPECT_EQ(pc::paths::exists(path), fs::exists(path)) << relative;
        }
        // Success is 0 on both sides; a refusal must carry the same error number.
        EXPECT_EQ(ours, library.value()) << relative << ": " << library.message();
    }
    fs::remove_all(root);
}

}  // namespace
