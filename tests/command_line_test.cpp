// The toys' command line as a person types it: --help, --version, anything else, nothing;
// and the help's tables against the code and the documents that describe them.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "host_keys.h"
#include "settings.h"
#include "toy_run.h"

namespace fs = std::filesystem;

namespace {

std::string slurp(const fs::path& path) { return test::read_text(path.string()); }

// Runs `toy` with these arguments, headless, with a script that ends it after a few frames.
test::ToyRun run_with_arguments(const std::string& toy, const std::vector<std::string>& arguments)
{
    const std::string dir = test::scratch_dir(toy);
    std::ofstream(dir + "/input.txt") << "100 key\n200 key\n";
    return test::run_program(test::toy_path(toy),
                             {{"TRAMOL_VIDEO", "headless"}, {"TRAMOL_INPUT", dir + "/input.txt"}, {"TRAMOL_FRAMES", dir + "/frames"},
                              {"TRAMOL_MOUSE", ""}},
                             dir + "/frames", arguments);
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(CommandLine, EachToyAnswersHelpAndVersionAndRefusesEverythingElse)
{
    for (const std::string toy : {"tramol", "tramol4", "tramol5"}) {
        SCOPED_TRACE(toy);
        const std::string see_help = "; see '" + toy + " --help'\n";
        struct Case {
            std::vector<std::string> arguments;
            int status;
            std::string err;  // exactly
        } cases[] = {
            {{"--help"}, 0, ""},
            {{"--version"}, 0, ""},
            {{"--bogus"}, 2, toy + ": argument '--bogus' is not accepted" + see_help},
            {{"-h"}, 2, toy + ": argument '-h' is not accepted" + see_help},
            {{""}, 2, toy + ": argument '' is not accepted" + see_help},
            {{"--help", "--version"}, 2, toy + ": argument '--version' is not accepted" + see_help},
            {{"--version", "x"}, 2, toy + ": argument 'x' is not accepted" + see_help},
            {{"x", "--help"}, 2, toy + ": argument 'x' is not accepted" + see_help},
            {{}, 0, ""},
        };
        for (const auto& c : cases) {
            std::string line;
            for (const auto& a : c.arguments) line += " '" + a + "'";
            SCOPED_TRACE("arguments:" + line);
            const test::ToyRun answer = run_with_arguments(toy, c.arguments);
            EXPECT_EQ(answer.status, c.status);
            EXPECT_EQ(answer.errors, c.err);
            if (c.arguments.empty()) {
                EXPECT_EQ(answer.output, "");
                EXPECT_GT(answer.frames.size(), 0u) << "without arguments the toy runs as it always has";
                continue;
            }
            EXPECT_EQ(answer.frames.size(), 0u) << "the toy must not run";
            if (c.status != 0) {
                EXPECT_EQ(answer.output, "");
            } else if (c.arguments[0] == "--version") {
                EXPECT_EQ(answer.output, toy + " " TRAMOL_VERSION "\n");
            }
        }
    }
}

TEST(CommandLine, HelpNamesEverySettingControlAndExitStatusInEightyColumns)
{
    for (const std::string toy : {"tramol", "tramol4", "tramol5"}) {
        SCOPED_TRACE(toy);
        const std::string help = run_with_arguments(toy, {"--help"}).output;
        EXPECT_EQ(help.rfind("Usage: " + toy + " [--help | --version]\n", 0), 0u) << help;
        for (const std::string display : {"window", "terminal", "headless"}) EXPECT_TRUE(contains(help, "\n  " + display + " "));
        for (const auto& setting : pc::settings_help()) EXPECT_TRUE(contains(help, "\n  " + std::string(setting.name) + " (")) << setting.name;
        for (const auto& key : pc::host_keys()) EXPECT_TRUE(contains(help, "\n  " + std::string(key.name) + " ")) << key.name;
        for (const std::string form : {"<ms> mouse <x> <y> [<buttons>]", "<ms> key [<key>]", "<ms> end"}) EXPECT_TRUE(contains(help, form));
        for (const std::string status : {"0", "1", "2", "255", "128+n"}) EXPECT_TRUE(contains(help, "\n  " + status + " ")) << status;
        std::istringstream lines(help);
        for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 79u) << line;
    }
}

// Every TRAMOL_ variable the code reads has its row in the help table, and every row is a
// variable the code reads: a new setting cannot go unexplained, nor an old one linger.
TEST(CommandLine, TheHelpTableHoldsExactlyTheSettingsTheCodeReads)
{
    const std::regex read(R"re((?:getenv|variable)\("(TRAMOL_[A-Z0-9_]+)"\))re");
    std::set<std::string> in_code;
    for (const auto& entry : fs::recursive_directory_iterator(fs::path(TRAMOL_SOURCE_DIR) / "src")) {
        if (entry.path().extension() != ".cpp" && entry.path().extension() != ".h") continue;
        const std::string text = slurp(entry.path());
        for (std::sregex_iterator m(text.begin(), text.end(), read), end; m != end; ++m) in_code.insert((*m)[1]);
    }
    std::set<std::string> in_help;
    for (const auto& setting : pc::settings_help()) in_help.insert(setting.name);
    EXPECT_FALSE(in_code.empty());
    EXPECT_EQ(in_code, in_help);
}

// The manual page and the README describe every setting and every host key the help shows.
TEST(CommandLine, TheManualAndTheReadmeDescribeEverySettingAndHostKey)
{
    const std::string manual = slurp(fs::path(TRAMOL_SOURCE_DIR) / "man/tramol.6.in");
    const std::string readme = slurp(fs::path(TRAMOL_SOURCE_DIR) / "README.md");
    ASSERT_FALSE(manual.empty());
    for (const auto& setting : pc::settings_help()) {
        const std::regex item("\n\\.TP\n\\.B[RI]? " + std::string(setting.name) + " ");
        EXPECT_TRUE(std::regex_search(manual, item)) << setting.name << " in the manual's ENVIRONMENT";
        EXPECT_TRUE(contains(readme, "`" + std::string(setting.name) + "`")) << setting.name << " in the README";
    }
    for (const auto& key : pc::host_keys()) {
        EXPECT_TRUE(contains(manual, key.name)) << key.name << " in the manual";
        EXPECT_TRUE(contains(readme, key.name)) << key.name << " in the README";
    }
}

}  // namespace
