// The input script: every form of a line, the refusals, the limits, and a file played as
// its text parses.
#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <regex>

#include <cstdio>
#include <fstream>

#include "input_script.h"

namespace {

using Kind = pc::ScriptEvent::Kind;

// Script times are whole microseconds while the lines give milliseconds, so 12.5 in a script is
// 12500 here.
pc::ScriptEvent mouse_at(pc::Micros t, int x, int y, int buttons = 0)
{
    pc::ScriptEvent e;
    e.time = t;
    e.kind = Kind::mouse;
    e.x = x;
    e.y = y;
    e.buttons = buttons;
    return e;
}

// The mouse fields keep their defaults; the comparison with a parsed key event relies on the
// parser leaving them alone too.
pc::ScriptEvent key_at(pc::Micros t, pc::KeyEvent key)
{
    pc::ScriptEvent e;
    e.time = t;
    e.kind = Kind::key;
    e.key = key;
    return e;
}

// Sets no kind: the comparisons below hold only while a fresh ScriptEvent is the end event.
pc::ScriptEvent end_at(pc::Micros t)
{
    pc::ScriptEvent e;
    e.time = t;
    return e;
}

TEST(InputScript, ReadsEveryFormAndEndsAtTheLastLine)
{
    // Besides the plain forms this has leading and repeated spaces, a CRLF ending, a plus sign and
    // two events at one time. No line says end, so the parser has to add that event itself.
    const std::string text = "# a drag\n"
                             "\n"
                             "0 mouse 20 20\n"
                             "  12.5 mouse -7 2147483647 5\r\n"
                             "12.5 key\n"
                             "100.125 key x\n"
                             "100.125   key esc\n"
                             "200 key enter\n"
                             "200 key space\n"
                             "200 mouse +3 -2147483648 0\n";
    const auto parsed = pc::parse_script(text, "drag.txt");
    // The message after << is evaluated only when the check fails, so std::get for the other
    // alternative does not throw on a good parse. The same pattern is used throughout these tests.
    ASSERT_TRUE(std::holds_alternative<std::vector<pc::ScriptEvent>>(parsed)) << std::get<std::string>(parsed);
    // Eight event lines give nine events, the last being the added end at the last line's time,
    // 200 ms. A bare "key" is a space. The smallest int is written as -2147483647 - 1 because
    // 2147483648 does not fit in an int before the minus is applied.
    const std::vector<pc::ScriptEvent> expected{mouse_at(0, 20, 20),
                                                mouse_at(12500, -7, 2147483647, 5),
                                                key_at(12500, pc::typed(' ')),
                                                key_at(100125, pc::typed('x')),
                                                key_at(100125, pc::pressed(pc::Key::escape)),
                                                key_at(200000, pc::pressed(pc::Key::enter)),
                                                key_at(200000, pc::typed(' ')),
                                                mouse_at(200000, 3, -2147483647 - 1),
                                                end_at(200000)};
    EXPECT_EQ(std::get<std::vector<pc::ScriptEvent>>(parsed), expected);
    // With no line to take a time from, an empty script ends at 0.
    EXPECT_EQ(std::get<std::vector<pc::ScriptEvent>>(pc::parse_script("", "e")), std::vector{end_at(0)});
    // An end line of its own sets the time, 9.9 ms or 9900, and no second end is added after it.
    EXPECT_EQ(std::get<std::vector<pc::ScriptEvent>>(pc::parse_script("5 key q\n9.9 end\n", "e")),
              (std::vector{key_at(5000, pc::typed('q')), end_at(9900)}));
}

// What a person writes by hand: names in any case, a comment after an event, a byte order
// mark an editor put first. A single character keeps its case, and a '#' ending a key line
// is that key.
TEST(InputScript, ForgivesCaseCommentsAndAByteOrderMark)
{
    // A '#' is the key only when nothing follows it; with more text after it, the line is a bare
    // key, a space, with a comment. The byte order mark stands in a literal of its own because a
    // hex escape takes every hex digit after it: "\xBF0" would be read as one number too large for
    // a char.
    struct Case {
        std::string text;
        pc::ScriptEvent event;
    } cases[] = {
        {"0 key F12\n", key_at(0, pc::pressed(pc::Key::f12))},
        {"0 key Esc\n", key_at(0, pc::pressed(pc::Key::escape))},
        {"0 key SPACE\n", key_at(0, pc::typed(' '))},
        {"0 key Ctrl+PageUp\n", key_at(0, pc::pressed(pc::Key::page_up, pc::kCtrl))},
        {"0 key A\n", key_at(0, pc::typed('A'))},
        {"0 key alt+Q\n", key_at(0, pc::typed('Q', pc::kAlt))},
        {"0 key #\n", key_at(0, pc::typed('#'))},
        {"0 key # drop it\n", key_at(0, pc::typed(' '))},
        {"0 key #drop it\n", key_at(0, pc::typed(' '))},
        {"0 mouse 1 2 # top left\n", mouse_at(0, 1, 2)},
        {"0 mouse 1 2 4 #held\n", mouse_at(0, 1, 2, 4)},
        {"0 end # and that is all\n", end_at(0)},
        {"\xEF\xBB\xBF"
         "0 key q\n",
         key_at(0, pc::typed('q'))},
    };
    for (const auto& c : cases) {
        const auto parsed = pc::parse_script(c.text, "s.txt");
        ASSERT_TRUE(std::holds_alternative<std::vector<pc::ScriptEvent>>(parsed)) << c.text << std::get<std::string>(parsed);
        // Only the first event is compared, since a script without an end line has an added end
        // behind it.
        EXPECT_EQ(std::get<std::vector<pc::ScriptEvent>>(parsed).front(), c.event) << c.text;
    }
    // A byte order mark anywhere else is no space: refused, and quoted so that it shows.
    const auto later = pc::parse_script("0 key q\n\xEF\xBB\xBF"
                                        "5 key\n",
                                        "s.txt");
    ASSERT_TRUE(std::holds_alternative<std::string>(later));
    // The doubled backslashes make this the escaped text the message shows, not the three raw
    // bytes.
    EXPECT_NE(std::get<std::string>(later).find("got '\\xef\\xbb\\xbf5'"), std::string::npos) << std::get<std::string>(later);
}

TEST(InputScript, KeysWithoutACharacterHaveNamesThatReadBackAsTheSameKey)
{
    using pc::Key;
    // Each name is in the form script_key_name writes, as the test goes both ways: lower case, and
    // ctrl before alt. The "+" case checks that the sign joining modifiers can also be a key by
    // itself.
    struct Case {
        const char* name;
        pc::KeyEvent key;
    } cases[] = {
        {"f5", pc::pressed(Key::f5)},
        {"pageup", pc::pressed(Key::page_up)},
        {"shift+tab", pc::pressed(Key::tab, pc::kShift)},
        {"ctrl+c", pc::typed('c', pc::kCtrl)},
        {"ctrl+alt+delete", pc::pressed(Key::del, pc::kCtrl | pc::kAlt)},
        {"alt+enter", pc::pressed(Key::enter, pc::kAlt)},
        {"\xc3\xa9", pc::typed(U'é')},
        {"+", pc::typed('+')},
        {"alt+space", pc::typed(' ', pc::kAlt)},
        {"pause", pc::pressed(Key::pause)},
    };
    for (const auto& c : cases) {
        const auto parsed = pc::parse_script(std::string("1 key ") + c.name + "\n", "k");
        ASSERT_TRUE(std::holds_alternative<std::vector<pc::ScriptEvent>>(parsed)) << std::get<std::string>(parsed);
        EXPECT_EQ(std::get<std::vector<pc::ScriptEvent>>(parsed)[0].key, c.key) << c.name;
        // The way back: the key must give exactly the name it was read from, not merely another
        // spelling that parses.
        EXPECT_EQ(pc::script_key_name(c.key), c.name);
    }
    EXPECT_EQ(pc::script_key_name(pc::typed(7)), std::nullopt) << "a control character has no name";
}

TEST(InputScript, RefusesBadLinesNamingFileLineAndWhatWasExpected)
{
    // A message may be only the start of the real one; the cases about quoting give it further, up
    // to the excerpt. The limits are passed by the least step: 2147483648 is one above the largest
    // int, "# " with 4095 more bytes makes 4097, and 86400000.001 ms is one microsecond over the
    // day. The case with a zero byte passes its length, 6 + 8 = 14, since the string would
    // otherwise stop at that byte.
    struct Case {
        std::string text;
        std::string message;
    } cases[] = {
        {"0 mouse 1\n", "s.txt:1: expected '<ms> mouse <x> <y> [<buttons>]'"},
        {"# c\n0 mouse 1 2 3 4\n", "s.txt:2: expected '<ms> mouse <x> <y> [<buttons>]'"},
        {"0 mouse 1 y\n", "s.txt:1: expected whole-number mouse coordinates"},
        {"0 mouse 2147483648 0\n", "s.txt:1: expected whole-number mouse coordinates"},
        {"0 mouse 1.5 0\n", "s.txt:1: expected whole-number mouse coordinates"},
        {"0 mouse 1 1 8\n", "s.txt:1: expected a button mask 0..7"},
        {"0 key shift\n", "s.txt:1: expected a key: one printable character, esc, enter or space"},
        {"0 key a b\n", "s.txt:1: expected '<ms> key [<key>]'"},
        {"0 key ctrl+\n", "s.txt:1: expected a key: one printable character"},
        {"0 key ab\n", "s.txt:1: expected a key: one printable character"},
        {"0 key f13\n", "s.txt:1: expected a key: one printable character"},
        // Not characters by the one UTF-8 rule: a surrogate, an overlong U+00A0.
        {"0 key \xED\xA0\x80\n", "s.txt:1: expected a key: one printable character"},
        {"0 key \xE0\x82\xA0\n", "s.txt:1: expected a key: one printable character"},
        {"0 end now\n", "s.txt:1: expected nothing after 'end'"},
        {"0 jump\n", "s.txt:1: expected '<ms> mouse"},
        {"0\n", "s.txt:1: expected an event after the time"},
        {"-5 key\n", "s.txt:1: expected a time in milliseconds"},
        {"1.2345 key\n", "s.txt:1: expected a time in milliseconds"},
        {"1e3 key\n", "s.txt:1: expected a time in milliseconds"},
        {"mouse 1 2\n", "s.txt:1: expected a time in milliseconds"},
        {"10 key\n9.999 key\n", "s.txt:2: expected a time no earlier than the line before"},
        {"10 end\n\n20 key\n", "s.txt:3: expected no line after 'end'"},
        // Limits: a line's length and the latest time.
        {"0 key " + std::string(5000, 'x') + "\n", "s.txt:1: expected a line of at most 4096 bytes"},
        {"0 key\n# " + std::string(4095, '#') + "\r\n", "s.txt:2: expected a line of at most 4096 bytes"},
        {"1 key\n" + std::string(100000, ' '), "s.txt:2: expected a line of at most 4096 bytes"},
        {"86400000.001 key\n", "s.txt:1: expected a time of at most 86400000 ms (a day), got '86400000.001'"},
        {"999999999999.999 end\n", "s.txt:1: expected a time of at most 86400000 ms (a day), got '999999999999.999'"},
        {"99999999999999999999999999999 end\n", "s.txt:1: expected a time of at most 86400000 ms"},
        // What the messages quote: a short excerpt, control bytes and broken UTF-8 escaped.
        {"0 key \x1b[2J\x01\n",
         "s.txt:1: expected a key: one printable character, esc, enter or space, or a key's name such as f1, up or pagedown, "
         "after ctrl+, alt+ or shift+ if held, got '\\x1b[2J\\x01'"},
        {"0 mouse \xff\xc3 \xc3\xa9\n",
         "s.txt:1: expected whole-number mouse coordinates that fit in 32 bits, got '\\xff\\xc3 \xc3\xa9'"},
        {"0 " + std::string(3000, 'z') + "\n",
         "s.txt:1: expected '<ms> mouse <x> <y> [<buttons>]', '<ms> key [<key>]' or '<ms> end', got "
         "'" +
             std::string(40, 'z') + "'... (3000 bytes)"},
        {std::string("0 key\n5 key \0\n", 14),
         "s.txt:2: expected a key: one printable character, esc, enter or space, or a key's name such as f1, up or pagedown, "
         "after ctrl+, alt+ or shift+ if held, got '\\x00'"},
    };
    for (const auto& c : cases) {
        const auto parsed = pc::parse_script(c.text, "s.txt");
        // The longest case is about 100 KB, so a failure prints only its first 80 bytes.
        ASSERT_TRUE(std::holds_alternative<std::string>(parsed)) << c.text.substr(0, 80);
        const std::string& message = std::get<std::string>(parsed);
        // Searching backwards from position 0 can match only at the very start, so this is a test
        // for a prefix.
        EXPECT_EQ(message.rfind(c.message, 0), 0u) << message;
        // Holds for the long lines too: of 3000 bytes the message quotes 40 and then states the
        // length.
        EXPECT_LT(message.size(), 200u) << message;
        // The length 5 puts the zero byte in the set to look for; without it the literal would end
        // before that byte. No raw line break or control byte of the script may reach the message.
        EXPECT_EQ(message.find_first_of(std::string("\n\r\x1b\x01\0", 5)), std::string::npos) << message;
    }
}

TEST(InputScript, AcceptsTheLimitsThemselves)
{
    // "0 key x" is 7 bytes, so 4089 spaces fill the line to 4096. They count towards its length
    // but do not change the key.
    const std::string longest = "0 key x" + std::string(4096 - 7, ' ');
    ASSERT_EQ(longest.size(), pc::kMaxScriptLineBytes);
    // The comment line is 2 + 4094 = 4096 bytes without its "\r\n", so the carriage return does
    // not count towards the limit. The last line has no line break and is still read.
    const auto parsed = pc::parse_script(longest + "\n" + "# " + std::string(4094, '#') + "\r\n86400000 end", "s.txt");
    ASSERT_TRUE(std::holds_alternative<std::vector<pc::ScriptEvent>>(parsed)) << std::get<std::string>(parsed);
    EXPECT_EQ(std::get<std::vector<pc::ScriptEvent>>(parsed),
              (std::vector{key_at(0, pc::typed('x')), end_at(pc::kMaxScriptTime)}));
    // The limit is kept in microseconds: 86400000 ms times 1000.
    EXPECT_EQ(pc::kMaxScriptTime, 86400000000);
}

// Records what a script hands on, as events again.
struct RecordingSink final : pc::InputSink {
    std::vector<pc::ScriptEvent> events;
    // The sink's calls carry no time, so the test sets this before each delivery and every event
    // recorded in it gets the same stamp.
    pc::Micros now = 0;
    void mouse_moved(int x, int y) override { events.push_back(mouse_at(now, x, y)); }
    // Parsing makes one event of a line's position and buttons, but they arrive here as two calls.
    // The mask goes into the event recorded last, so the move must come first; with nothing
    // recorded yet, back() would be undefined.
    void buttons_changed(int mask) override { events.back().buttons = mask; }
    void key_pressed(const pc::KeyEvent& key) override { events.push_back(key_at(now, key)); }
    // The closing call stands for the end event, so a whole run can be compared with the parsed
    // list.
    void closed() override { events.push_back(end_at(now)); }
};

std::string write_file(const std::string& name, const std::string& text)
{
    const std::string path = ::testing::TempDir() + "/" + name;
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before a test opens it. Binary mode keeps "\r\n" as written, and an existing file of
    // that name is emptied first.
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

// The file is read again as it is played, in pieces that split lines anywhere: what it
// hands on, and when, is what the whole text parses to.
TEST(InputScript, AFileIsPlayedAsItsTextParses)
{
    std::string text = "# a long drag\n\n";
    // The times go up by thirds without falling back: n = 3, 4, 5 give 1.0, 1.1 and 1.2 ms. For n
    // = 5 the line is "1.2 mouse -65 5 3". Every fifth line holds buttons 3 and the others end in
    // CRLF, so line lengths vary. After each thousand lines a key q shares the time of the mouse
    // line before it, 333.0 ms for n = 999.
    for (int n = 0; n < 20000; ++n)
        text += std::to_string(n / 3) + "." + std::to_string(n % 3) + " mouse " + std::to_string(n * 7 % 900 - 100) + " " +
            std::to_string(n % 400) + (n % 5 ? "\r\n" : " 3\n") +
            (n % 1000 == 999 ? std::to_string(n / 3) + "." + std::to_string(n % 3) + " key q\n" : "");
    // The last mouse line is at 6666.1 ms, so 6666.5 still follows in order. The second ending
    // also puts a comment and an empty line after the end, which must not count as events.
    for (const std::string& ending : {std::string(""), std::string("6666.5 key\n7000 end\n# after the end\n\n")}) {
        const auto expected = pc::parse_script(text + ending, "drag.txt");
        ASSERT_TRUE(std::holds_alternative<std::vector<pc::ScriptEvent>>(expected)) << std::get<std::string>(expected);
        auto opened = pc::InputScript::open(write_file("drag.txt", text + ending));
        ASSERT_TRUE(opened.ok()) << opened.reason();
        auto& script = opened.value();
        RecordingSink sink;
        // next_time gives nothing once the script is used up, which ends the loop. The time must
        // be copied to the sink before delivering, or the events would carry the previous stamp.
        while (const auto next = script.next_time()) {
            sink.now = *next;
            script.deliver_until(*next, sink);
        }
        EXPECT_EQ(sink.events, std::get<std::vector<pc::ScriptEvent>>(expected));
        // Only a script without its own end line runs out (where the web page's input takes over).
        EXPECT_EQ(script.ran_out(), ending.empty());
    }
}

TEST(InputScript, RefusesFilesThatAreNoScriptsWithoutWaitingForThem)
{
    // Opening a fifo for reading normally blocks until someone opens it for writing, and nobody
    // does here, so a plain open would hang the test.
    const std::string fifo = ::testing::TempDir() + "/no-writer.fifo";
    // mkfifo fails if the name exists, so one left by an interrupted run goes first; when there is
    // none, the failed removal does no harm.
    std::remove(fifo.c_str());
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        // /dev/zero could be read without end and the fifo could block, so both must be refused by
        // their type, not by their contents. For bad.txt the empty second line counts, which puts
        // the bad mouse line at 3.
        std::string path, message;
    } cases[] = {
        {"/dev/zero", "TRAMOL_INPUT: cannot read the input script '/dev/zero': it is not a regular file"},
        {fifo, "TRAMOL_INPUT: cannot read the input script '" + fifo + "': it is not a regular file"},
        {"/", "TRAMOL_INPUT: cannot read the input script '/': it is a directory"},
        {"/nonexistent/s.txt", "TRAMOL_INPUT: cannot read the input script '/nonexistent/s.txt': No such file or directory"},
        {write_file("bad.txt", "0 key\n\n5 mouse 1\n"),
         "TRAMOL_INPUT: " + ::testing::TempDir() + "/bad.txt:3: expected '<ms> mouse"},
    };
    for (const auto& c : cases) {
        const auto opened = pc::InputScript::open(c.path);
        ASSERT_FALSE(opened.ok()) << c.path;
        EXPECT_EQ(opened.reason().rfind(c.message, 0), 0u) << opened.reason();
    }
    std::remove(fifo.c_str());
}

// Checked at start-up, then changed before it was played to the end: the run cannot go on
// as the script said.
TEST(InputScript, AFileChangedWhilePlayedEndsTheRun)
{
    std::string comments;  // more than the reader holds at once
    // 2000 lines of 103 bytes, 206000 in all, stand between the first key and the line that
    // changes.
    for (int n = 0; n < 2000; ++n) comments += "# " + std::string(100, '-') + "\n";
    const std::string path = write_file("changing.txt", "0 key\n" + comments + "10 key\n20 end\n");
    auto opened = pc::InputScript::open(path);
    ASSERT_TRUE(opened.ok());
    // Rewritten after open() has accepted it, so only reading it again during play can find the
    // bad line.
    write_file("changing.txt", "0 key\n" + comments + "10 jump\n20 end\n");
    RecordingSink sink;
    // 30000 microseconds is 30 ms, past the end at 20 ms, so this one call would play the whole
    // script and has to reach the change.
    const auto problem = opened.value().deliver_until(30000, sink);
    ASSERT_TRUE(problem);
    EXPECT_TRUE(std::regex_search(*problem,
                                  std::regex("^TRAMOL_INPUT: the input script '.*changing.txt' changed while it was "
                                             "played: .*changing.txt:2002: expected")))
        << *problem;
}

// Changed to another valid script of the same size, it ends the run too: the file's time
// tells (set here a second on, as a later write would).
TEST(InputScript, AValidChangeOfTheSameSizeEndsTheRun)
{
    const std::string path = write_file("same-size.txt", "0 key\n10 key a\n20 end\n");
    auto opened = pc::InputScript::open(path);
    ASSERT_TRUE(opened.ok());
    // One letter differs, so the length stays 22 bytes and every line still parses: neither the
    // size nor the parser can tell.
    write_file("same-size.txt", "0 key\n10 key b\n20 end\n");
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    // The first entry is the access time, kept as it was, and the second the modification time,
    // moved on a second. Both writes could otherwise fall within one step of the file system's
    // clock and leave the same time.
    const timespec later[2] = {info.st_atim, {info.st_mtim.tv_sec + 1, info.st_mtim.tv_nsec}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), later, 0), 0);
    RecordingSink sink;
    // Again 30 ms, beyond the end of the script, so the whole of it is due.
    const auto problem = opened.value().deliver_until(30000, sink);
    ASSERT_TRUE(problem);
    EXPECT_TRUE(std::regex_search(*problem,
                                  std::regex("the input script '.*same-size.txt' changed while it was played: it "
                                             "was written to after it was checked")))
        << *problem;
}

}  // namespace
