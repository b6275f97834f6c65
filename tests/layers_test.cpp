// The floors of the emulated PC run one way: the toys call the library, the library the
// machine, the machine its displays and parts, and no file includes one of a floor above it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>

namespace fs = std::filesystem;

namespace {

// The order is the rule: floors are compared as numbers, lowest first, so a new one must go in at
// its height. none stays last, because floor_name uses it as the bound of its names.
enum Floor { parts, machine_services, machine, library, toys, none };

const char* floor_name(Floor f)
{
    // Indexed by the enum's value, so the names must keep its order.
    static const char* names[] = {"the parts", "the machine's services and displays", "the machine", "the library",
                                  "the toys"};
    return f < none ? names[f] : "outside the layers";
}

Floor floor_of(const std::string& path)  // relative to the source tree
{
    // The narrower paths must be tested before the general "src/" below, or the parts, the library
    // and the machine would all count as services.
    if (path.starts_with("src/parts/")) return parts;
    if (path.starts_with("src/library/")) return library;
    if (path == "src/machine.h" || path == "src/machine.cpp") return machine;
    if (path.starts_with("src/")) return machine_services;
    if (path.starts_with("shared/") || path.starts_with("tramol")) return toys;
    return none;
}

struct Include {
    std::string from, to;
};

std::vector<Include> includes_of_the_tree()
{
    const fs::path root = TRAMOL_SOURCE_DIR;
    // emplace keeps the first entry, so when two files share a name, the one met first wins.
    std::map<std::string, std::string> by_name;  // a header's name as the include paths find it
    std::vector<std::string> files;
    for (const char* top : {"src", "shared", "tramol", "tramol4", "tramol5"})
        for (const auto& entry : fs::recursive_directory_iterator(root / top)) {
            const auto ext = entry.path().extension();
            if (ext != ".h" && ext != ".cpp") continue;
            const std::string relative = fs::relative(entry.path(), root).string();
            files.push_back(relative);
            by_name.emplace(entry.path().filename().string(), relative);
            // Headers under src are also found by their path below it: src/parts/x.h answers to
            // "x.h" and to "parts/x.h".
            if (relative.starts_with("src/")) by_name.emplace(relative.substr(4), relative);
        }
    // Only quoted includes count. The raw string needs its "re" delimiter because the pattern
    // itself contains a parenthesis followed by a quote.
    const std::regex include_line(R"re(^\s*#\s*include\s*"([^"]+)")re");
    std::vector<Include> out;
    // A second pass, as a file may include one that the walk met later; by_name has to be complete
    // first.
    for (const auto& file : files) {
        std::ifstream in(root / file);
        for (std::string line; std::getline(in, line);) {
            std::smatch m;
            if (!std::regex_search(line, m, include_line)) continue;
            const std::string name = m[1];
            const fs::path beside = (root / file).parent_path() / name;
            std::string target;
            // A file beside the including one goes first, as with compilers. The path is made
            // canonical so that "../machine.h" from src/library becomes src/machine.h, which
            // floor_of can place. A name found nowhere is kept as it is and ends up as none.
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
    // Finding nothing would pass every check below, so a wrong root or a broken pattern has to
    // fail here.
    ASSERT_GT(includes.size(), 50u);
    for (const auto& [from, to] : includes) {
        const Floor a = floor_of(from), b = floor_of(to);
        ASSERT_NE(b, none) << from << " includes " << to << ", which is nowhere in the tree";
        // The library (3) may include the machine (2), but a part (0) may not. Includes within one
        // floor are allowed.
        EXPECT_LE(b, a) << from << " (" << floor_name(a) << ") includes " << to << " (" << floor_name(b) << ")";
        if (a == toys) {
            // Toys may not skip a floor: the machine lies below them and passes the check above,
            // but is refused here.
            EXPECT_GE(b, library) << from << ": a toy calls only the library, not " << to;
        }
    }
}

TEST(Layers, OnlyTheDisplaysIncludeTheirSystemsLibraries)
{
    const fs::path root = TRAMOL_SOURCE_DIR;
    const std::regex system_header(R"(^\s*#\s*include\s*<(SDL[^>]*|termios\.h|sys/ioctl\.h|emscripten[^>]*)>)");
    for (const char* top : {"src", "shared", "tramol", "tramol4", "tramol5"})
        for (const auto& entry : fs::recursive_directory_iterator(root / top)) {
            // Unlike the walk above, this one reads files of any extension, so a header with an
            // unusual name is covered too.
            if (!entry.is_regular_file()) continue;
            const std::string relative = fs::relative(entry.path(), root).string();
            std::ifstream in(entry.path());
            for (std::string line; std::getline(in, line);)
                if (std::regex_search(line, system_header)) {
                    // The check is made for each matching line, so one run lists every offending
                    // include.
                    EXPECT_TRUE(relative.starts_with("src/backend/")) << relative << ": " << line;
                }
        }
}

}  // namespace
