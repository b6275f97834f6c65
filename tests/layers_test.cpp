// The floors of the emulated PC run one way: each folder of src/ includes only the folders
// of the floors below it, one display never another's, and the toys only the library. The
// build keeps to this already (each floor's target sees only the headers below it); this is
// the second guard, and says which include is wrong.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>

namespace fs = std::filesystem;

namespace {

// From the bottom up; a file's floor is the first whose folder holds it.
constexpr std::array<const char*, 13> kFloors = {
    "src/text/",    "src/parts/",   "src/host/",    "src/settings/", "src/script/", "src/files/", "src/scaling/",
    "src/display/", "src/backend/", "src/machine/", "src/library/",  "toys",        "src/entry/",
};
constexpr int kToys = 11, kLibrary = 10, kBackend = 8, kNone = -1;

int floor_of(const std::string& path)  // relative to the source tree
{
    if (path.starts_with("shared/") || path.starts_with("tramol")) return kToys;
    for (int n = 0; n < static_cast<int>(kFloors.size()); ++n)
        if (path.starts_with(kFloors[n])) return n;
    return kNone;
}

const char* floor_name(int floor) { return floor >= 0 ? kFloors[floor] : "outside the layers"; }

// The display's own folder, for a file in src/backend/.
std::string display_of(const std::string& path)
{
    const std::string rest = path.substr(std::string("src/backend/").size());
    return rest.substr(0, rest.find('/'));
}

struct Include {
    std::string from, to;
};

std::vector<Include> includes_of_the_tree()
{
    const fs::path root = TRAMOL_SOURCE_DIR;
    std::map<std::string, std::string> by_name;  // a header's name as the include paths find it
    std::vector<std::string> files;
    for (const char* top : {"src", "shared", "tramol", "tramol4", "tramol5"})
        for (const auto& entry : fs::recursive_directory_iterator(root / top)) {
            const auto ext = entry.path().extension();
            if (ext != ".h" && ext != ".cpp") continue;
            const std::string relative = fs::relative(entry.path(), root).string();
            files.push_back(relative);
            by_name.emplace(entry.path().filename().string(), relative);
        }
    const std::regex include_line(R"re(^\s*#\s*include\s*"([^"]+)")re");
    std::vector<Include> out;
    for (const auto& file : files) {
        std::ifstream in(root / file);
        for (std::string line; std::getline(in, line);) {
            std::smatch m;
            if (!std::regex_search(line, m, include_line)) continue;
            const std::string name = m[1];
            const fs::path beside = (root / file).parent_path() / name;
            std::string target;
            if (fs::exists(beside))
                target = fs::relative(fs::weakly_canonical(beside), root).string();
            else if (by_name.count(name))
                target = by_name[name];
            else
                target = name;
            out.push_back({file, target});
        }
    }
    return out;
}

TEST(Layers, NoIncludeRunsFromALowerFloorToAHigherOne)
{
    const auto includes = includes_of_the_tree();
    ASSERT_GT(includes.size(), 50u);
    for (const auto& [from, to] : includes) {
        const int a = floor_of(from), b = floor_of(to);
        ASSERT_NE(b, kNone) << from << " includes " << to << ", which is nowhere in the tree";
        EXPECT_LE(b, a) << from << " (" << floor_name(a) << ") includes " << to << " (" << floor_name(b) << ")";
        if (a == kToys) {
            EXPECT_GE(b, kLibrary) << from << ": a toy calls only the library, not " << to;
        }
        if (a == kBackend && b == kBackend) {
            EXPECT_EQ(display_of(from), display_of(to)) << from << ": one display includes another's " << to;
        }
    }
}

TEST(Layers, OnlyTheDisplaysIncludeTheirSystemsLibraries)
{
    const fs::path root = TRAMOL_SOURCE_DIR;
    const std::regex system_header(R"(^\s*#\s*include\s*<(SDL[^>]*|termios\.h|sys/ioctl\.h|emscripten[^>]*)>)");
    for (const char* top : {"src", "shared", "tramol", "tramol4", "tramol5"})
        for (const auto& entry : fs::recursive_directory_iterator(root / top)) {
            if (!entry.is_regular_file()) continue;
            const std::string relative = fs::relative(entry.path(), root).string();
            std::ifstream in(entry.path());
            for (std::string line; std::getline(in, line);)
                if (std::regex_search(line, system_header)) {
                    EXPECT_TRUE(relative.starts_with("src/backend/")) << relative << ": " << line;
                }
        }
}

}  // namespace
