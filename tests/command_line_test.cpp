// The toys' command line as a person types it: --help, --version, anything else, nothing;
// and the help's tables against the code and the documents that describe them.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "host_keys.h"
#include "settings.h"
#include "toy_run.h"

namespace fs = std::filesystem;

namespace {

// Runs `toy` with these arguments, headless, with a script that ends it after a few frames.
test::ToyRun run_with_arguments(const std::string& toy, const std::vector<std::string>& arguments)
{
    const std::string dir = test::scratch_dir(toy);
    std::ofstream(dir + "/input.txt") << "100 key\n200 key\n";
    return test::run_program(test::toy_path(toy),
                             {{"TRAMOL_VIDEO", "headless"},
                              {"TRAMOL_INPUT", dir + "/input.txt"},
                              {"TRAMOL_FRAMES", dir + "/frames"},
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
            {{"-h"}, 0, ""},
            {{"-h", "x"}, 2, toy + ": argument 'x' is not accepted" + see_help},
            {{"-help"}, 2, toy + ": argument '-help' is not accepted" + see_help},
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
        EXPECT_EQ(help.rfind("Usage: " + toy + " [-h | --help | --version]\n", 0), 0u) << help;
        for (const std::string display : {"window", "terminal", "headless"}) EXPECT_TRUE(contains(help, "\n  " + display + " "));
        for (const auto& setting : pc::settings_table())
            EXPECT_TRUE(contains(help, "\n  " + std::string(setting.name) + " (")) << setting.name;
        for (const auto& key : pc::host_keys()) EXPECT_TRUE(contains(help, "\n  " + std::string(key.name) + " ")) << key.name;
        for (const std::string form : {"<ms> mouse <x> <y> [<buttons>]", "<ms> key [<key>]", "<ms> end"})
            EXPECT_TRUE(contains(help, form));
        for (const std::string status : {"0", "1", "2", "255", "128+n"})
            EXPECT_TRUE(contains(help, "\n  " + status + " ")) << status;
        std::istringstream lines(help);
        for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 79u) << line;
    }
}

// The settings are read through their table alone: no TRAMOL_ variable is read by name
// anywhere else, so none can go unexplained in the help.
TEST(CommandLine, NoSettingIsReadOutsideItsTable)
{
    const std::regex read(R"re(getenv\("(TRAMOL_[A-Z0-9_]+)"\))re");
    for (const auto& entry : fs::recursive_directory_iterator(fs::path(TRAMOL_SOURCE_DIR) / "src")) {
        if (entry.path().extension() != ".cpp" && entry.path().extension() != ".h") continue;
        const std::string text = test::read_text(entry.path().string());
        for (std::sregex_iterator m(text.begin(), text.end(), read), end; m != end; ++m)
            ADD_FAILURE() << entry.path() << " reads " << (*m)[1] << " itself";
    }
    EXPECT_FALSE(pc::settings_table().empty());
}

// Each row takes its example into a field of the settings of its own: a row wired to no
// field, or to another row's, would show here.
TEST(CommandLine, EverySettingsRowTakesItsValueIntoAFieldOfItsOwn)
{
    std::vector<pc::Settings> taken;
    for (const auto& setting : pc::settings_table()) {
        const auto parsed = pc::parse_settings(
            [&](const char* name) -> const char* { return std::string_view(name) == setting.name ? setting.example : nullptr; });
        ASSERT_TRUE(parsed.ok()) << setting.name << ": " << parsed.reason();
        EXPECT_FALSE(parsed.value() == pc::Settings{}) << setting.name << " changed nothing";
        for (const auto& other : taken) EXPECT_FALSE(parsed.value() == other) << setting.name << " changed what another row did";
        taken.push_back(parsed.value());
    }
}

// The manual page and the README describe every setting and every host key the help shows.
TEST(CommandLine, TheManualAndTheReadmeDescribeEverySettingAndHostKey)
{
    const std::string manual = test::read_text(TRAMOL_SOURCE_DIR "/man/tramol.6.in");
    const std::string readme = test::read_text(TRAMOL_SOURCE_DIR "/README.md");
    ASSERT_FALSE(manual.empty());
    for (const auto& setting : pc::settings_table()) {
        const std::regex item("\n\\.TP\n\\.B[RI]? " + std::string(setting.name) + " ");
        EXPECT_TRUE(std::regex_search(manual, item)) << setting.name << " in the manual's ENVIRONMENT";
        EXPECT_TRUE(contains(readme, "`" + std::string(setting.name) + "`")) << setting.name << " in the README";
    }
    for (const auto& key : pc::host_keys()) {
        EXPECT_TRUE(contains(manual, key.name)) << key.name << " in the manual";
        EXPECT_TRUE(contains(readme, key.name)) << key.name << " in the README";
    }
}

// The text between `from` and the next `to` in `text` (empty when `from` is missing).
std::string section(const std::string& text, const std::string& from, const std::string& to)
{
    const auto start = text.find(from);
    if (start == std::string::npos) return "";
    const auto end = text.find(to, start + from.size());
    return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

std::string squeezed(const std::string& text) { return std::regex_replace(text, std::regex(R"(\s+)"), " "); }

// The values a setting accepts, as words: "(window, terminal or headless)" in the help,
// `" = " window " | " terminal " | " headless` in the manual page; "a file" is "file".
std::set<std::string> value_words(std::string text)
{
    text = std::regex_replace(text, std::regex(R"((^|[ ,|"(])(a|or)(?=[ "]))"), "$1");
    std::set<std::string> words;
    const std::regex word(R"([a-z][a-z0-9_]*)");
    for (std::sregex_iterator m(text.begin(), text.end(), word), end; m != end; ++m) words.insert(m->str());
    return words;
}

// The settings and the input script are described in full once, in the manual page; --help
// lists them from the settings' table. The two must agree: every setting with the same
// accepted values, no setting in one only, every form of a script line and every key name.
TEST(CommandLine, TheManualDescribesWhatTheHelpLists)
{
    const std::string manual = test::read_text(TRAMOL_SOURCE_DIR "/man/tramol.6.in");
    const std::string help = run_with_arguments("tramol", {"--help"}).output;
    ASSERT_FALSE(manual.empty());
    ASSERT_FALSE(help.empty());

    std::map<std::string, std::set<std::string>> in_help, in_manual;
    const std::string help_settings = section(help, "\nSettings", "\nControls");
    const std::regex help_row(R"(\n  (TRAMOL_[A-Z0-9_]+) \(([^)]*)\))");
    for (std::sregex_iterator m(help_settings.begin(), help_settings.end(), help_row), end; m != end; ++m)
        in_help[(*m)[1]] = value_words((*m)[2]);
    const std::string environment = section(manual, "\n.SH ENVIRONMENT", "\n.SH ");
    const std::regex manual_item(R"(\n\.TP\n\.B[RI]? (TRAMOL_[A-Z0-9_]+) " = ([^\n]*))");
    for (std::sregex_iterator m(environment.begin(), environment.end(), manual_item), end; m != end; ++m)
        in_manual[(*m)[1]] = value_words((*m)[2]);
    EXPECT_EQ(in_help.size(), pc::settings_table().size()) << help_settings;
    EXPECT_EQ(in_manual, in_help) << "the settings and their values, in the manual's ENVIRONMENT and in --help";

    const std::string help_script = squeezed(section(help, "\nInput scripts", "\nExit status"));
    const std::string manual_script = section(manual, "\n.SH INPUT SCRIPTS", "\n.SH ");
    for (const std::string form : {"mouse", "key", "end"}) {
        EXPECT_TRUE(contains(help_script, "<ms> " + form)) << form;
        EXPECT_TRUE(std::regex_search(manual_script, std::regex("\n\\.IB ms \" " + form + "[ \"]"))) << form << " in the manual";
    }
    const std::string names = section(help_script, "a key's name:", ";");
    const std::regex key_name(R"([a-z][a-z0-9]*\+?)");
    int count = 0;
    for (std::sregex_iterator m(names.begin() + 13, names.end(), key_name), end; m != end; ++m, ++count)
        EXPECT_TRUE(contains(manual_script, m->str())) << m->str() << " in the manual's INPUT SCRIPTS";
    EXPECT_GE(count, 15) << names;
    for (const std::string modifier : {"ctrl+", "alt+", "shift+"}) {
        EXPECT_TRUE(contains(help_script, modifier));
        EXPECT_TRUE(contains(manual_script, modifier)) << modifier;
    }
}

}  // namespace
