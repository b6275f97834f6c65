// What the web build adds, tested natively: frame files written without libpng (read back
// with libpng), the page's keys and pointer in the emulated PC's terms, and paced time.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>

#include "clock.h"
#include "fake_time.h"
#include "frame_files.h"
#include "keyboard.h"
#include "pages.h"
#include "palette.h"
#include "png_stored.h"
#include "toy_run.h"
#include "web_input.h"

namespace {

TEST(StoredPng, LibpngReadsBackEveryIndexAndColour)
{
    pc::Pages pages;
    for (int i = 0; i < 16; ++i) pages.line(0, 0, i * 20, 639, 349 - i * 20, i);  // every colour index
    pages.put(0, 639, 349, 9);
    pc::Palette palette;
    palette.set_register(63, 60, 1, 2);
    const auto colours = palette.shown_colours();
    const std::vector<std::uint8_t> bytes = pc::stored_png(pc::Picture{pages.page(0), colours.data()});
    EXPECT_GT(bytes.size(), 640u * 350u) << "stored, not compressed";
    const std::string path = ::testing::TempDir() + "/stored.png";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    const auto image = pc::read_frame_png(path);  // libpng checks the CRCs and the Adler-32
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, 640);
    EXPECT_EQ(image->height, 350);
    EXPECT_TRUE(std::equal(image->pixels.begin(), image->pixels.end(), pages.page(0)));
    ASSERT_EQ(image->palette.size(), 16u);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(image->palette[i], (std::array<std::uint8_t, 3>{pc::to_8_bits(colours[i].r), pc::to_8_bits(colours[i].g),
                                                                  pc::to_8_bits(colours[i].b)}))
            << i;
    EXPECT_EQ(image->palette[15], (std::array<std::uint8_t, 3>{243, 4, 8}));
}

std::string written(const std::vector<std::uint8_t>& bytes, const std::string& name)
{
    const std::string path = ::testing::TempDir() + "/" + name;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
}

// The page's Picture: our own deflate, read back by libpng (which checks every code, the
// CRCs and the Adler-32) to the same pixels and palette, and no more than twice the size of
// the native screenshot of the same screen. Pictures: the toys' own screens, an empty one,
// every colour, and noise that cannot be compressed at all.
TEST(CompressedPng, LibpngReadsBackTheSamePictureAtMostTwiceTheNativeSize)
{
    struct Case {
        std::string name;
        std::vector<std::uint8_t> pixels;
        std::array<pc::Rgb6, pc::kColours> colours;
    };
    std::vector<Case> cases;
    pc::Palette palette;
    const auto standard = palette.shown_colours();
    const std::vector<std::pair<std::string, std::string>> runs = {
        {"tramol", "0 mouse 300 100\n100 mouse 500 300\n300 key\n"},
        {"tramol4", "0 mouse 320 60\n10 key\n400 mouse 200 200\n1500 key\n"},
        {"tramol5", "0 mouse 20 20\n50 mouse 600 20\n100 mouse 20 340\n300 key\n"},
    };
    for (const auto& [toy, script] : runs) {
        const test::ToyRun run = test::run_headless(toy, script);
        ASSERT_EQ(run.status, 0) << toy << ": " << run.errors;
        ASSERT_FALSE(run.frames.empty()) << toy;
        Case c{toy + " at its end", run.frames.back().pixels, {}};
        for (int i = 0; i < pc::kColours; ++i) {
            const auto& rgb = run.frames.back().palette[i];
            c.colours[i] = {static_cast<std::uint8_t>((rgb[0] * 63 + 127) / 255), static_cast<std::uint8_t>((rgb[1] * 63 + 127) / 255),
                            static_cast<std::uint8_t>((rgb[2] * 63 + 127) / 255)};
        }
        cases.push_back(c);
    }
    cases.push_back({"black", std::vector<std::uint8_t>(640 * 350, 0), standard});
    pc::Pages pages;
    for (int i = 0; i < 16; ++i) pages.line(0, 0, i * 20, 639, 349 - i * 20, i);
    cases.push_back({"lines of every colour", std::vector<std::uint8_t>(pages.page(0), pages.page(0) + 640 * 350), standard});
    std::mt19937 random(20);
    std::vector<std::uint8_t> noise(640 * 350);
    for (auto& v : noise) v = static_cast<std::uint8_t>(random() % 16);
    cases.push_back({"noise", noise, standard});

    for (const Case& c : cases) {
        const pc::Picture picture{c.pixels.data(), c.colours.data()};
        const std::vector<std::uint8_t> bytes = pc::compressed_png(picture);
        const auto image = pc::read_frame_png(written(bytes, "compressed.png"));
        ASSERT_TRUE(image) << c.name;
        EXPECT_EQ(image->pixels, c.pixels) << c.name;
        const auto stored = pc::read_frame_png(written(pc::stored_png(picture), "stored.png"));
        ASSERT_TRUE(stored) << c.name;
        EXPECT_EQ(image->palette, stored->palette) << c.name;
        const std::string native = ::testing::TempDir() + "/native.png";
        ASSERT_FALSE(pc::write_frame_png(native, picture)) << c.name;
        const auto native_size = std::filesystem::file_size(native);
        EXPECT_LE(bytes.size(), 2 * native_size) << c.name << ": native " << native_size;
        std::printf("%s: %zu bytes, the native screenshot %ju\n", c.name.c_str(), bytes.size(), static_cast<std::uintmax_t>(native_size));
    }
}

TEST(WebKeys, TheBrowsersNamesGiveWhatTheConsoleGave)
{
    using pc::kAlt;
    using pc::kCtrl;
    using pc::kShift;
    struct Case {
        const char* key;
        unsigned modifiers;
        std::vector<int> bytes;  // what getch gives
    } cases[] = {
        {"a", 0, {'a'}},         {"A", kShift, {'A'}},        {" ", 0, {' '}},           {"Spacebar", 0, {' '}},
        {"Enter", 0, {13}},      {"Escape", 0, {27}},         {"Backspace", 0, {8}},     {"Tab", 0, {9}},
        {"Tab", kShift, {0, 0x0F}}, {"F1", 0, {0, 0x3B}},     {"F10", 0, {0, 0x44}},     {"F12", 0, {0, 0x86}},
        {"ArrowUp", 0, {0, 0x48}}, {"ArrowLeft", 0, {0, 0x4B}}, {"Home", 0, {0, 0x47}},  {"Delete", 0, {0, 0x53}},
        {"PageDown", 0, {0, 0x51}}, {"7", 0, {'7'}},          {"c", kCtrl, {3}},         {"C", kCtrl | kShift, {3}},
        {"@", kCtrl | kAlt, {'@'}},  // AltGr on many layouts: the character it typed
        {"a", kAlt, {'a'}},      {"é", 0, {0x82}},            {"€", 0, {'?'}},           {"Pause", 0, {}},
    };
    for (const auto& c : cases) {
        const auto key = pc::web::key_event(c.key, c.modifiers);
        ASSERT_TRUE(key) << c.key;
        const pc::ConsoleCodes codes = pc::console_codes(*key);
        EXPECT_EQ(std::vector<int>(codes.bytes, codes.bytes + codes.count), c.bytes) << c.key << " with " << c.modifiers;
    }
    for (const char* none : {"Shift", "Control", "Alt", "Meta", "CapsLock", "Dead", "Unidentified", "F13", "F0", "", "ab"})
        EXPECT_FALSE(pc::web::key_event(none, 0)) << none;
    EXPECT_EQ(pc::web::key_event("Enter", kAlt), pc::pressed(pc::Key::enter, kAlt)) << "Alt+Enter reaches the host-key table";
    EXPECT_EQ(pc::web::key_event("F11", 0), pc::pressed(pc::Key::f11));
}

// The canvas maps the pointer as the window does: the picture at 4:3, centred, each CSS
// pixel's centre in device pixels, clamped to the screen over the black bars.
TEST(WebPointer, CanvasPixelsMapToTheDriversPositionAtFourToThree)
{
    struct Case {
        double x, y, ratio;
        int w, h;
        int sx, sy;
    } cases[] = {
        {0, 0, 1, 640, 480, 0, 0},          {639, 479, 1, 640, 480, 639, 349},  {320, 240, 1, 640, 480, 320, 175},
        {1, 1, 1, 640, 480, 1, 1},          {1, 2, 1, 640, 480, 1, 1},          {319.9, 239.2, 1, 640, 480, 319, 174},
        {100, 300, 1, 800, 600, 80, 175},   {450, 300, 1, 800, 600, 360, 175},  // 800 x 600: no bars
        {0, 0, 1, 1000, 600, 0, 0},         {150, 0, 1, 1000, 600, 40, 0},      // bars of 100 px left and right
        {999, 599, 1, 1000, 600, 639, 349},
        {500, 300, 2, 2000, 1200, 320, 175}, {250, 150, 2, 2000, 1200, 120, 87},  // two device pixels a CSS pixel
        {999, 599, 2, 2000, 1200, 639, 349},
    };
    for (const auto& c : cases)
        EXPECT_EQ(pc::web::pointer_position(c.x, c.y, c.ratio, c.w, c.h), (std::pair{c.sx, c.sy}))
            << c.x << "," << c.y << " on " << c.w << "x" << c.h << " at " << c.ratio;
}

// Paced time moves only when the program waits; the host is due a frame while it is ahead
// of the wall clock, and wall time lost is forgotten rather than caught up.
TEST(PacedClock, AheadOfTheWallTheHostIsDueFramesAndLostTimeIsForgotten)
{
    test::FakeTime wall;
    pc::Clock clock(pc::Clock::Mode::paced, wall);
    EXPECT_TRUE(clock.is_virtual());
    EXPECT_TRUE(clock.is_paced());
    clock.sleep_until(10'000'000);
    EXPECT_EQ(clock.now(), 10'000'000) << "a wait jumps";
    EXPECT_TRUE(clock.host_frame_due()) << "ten seconds ahead of the wall clock";
    clock.host_frame_given();
    EXPECT_TRUE(clock.host_frame_due()) << "still ahead: nothing forgotten";
    clock.follow_wall();
    EXPECT_EQ(clock.now(), 10'000'000) << "following the wall clock never goes back";

    pc::Clock behind(pc::Clock::Mode::paced, wall);
    wall.pass(300'000);  // a hidden tab, say
    EXPECT_EQ(behind.now(), 0);
    EXPECT_TRUE(behind.host_frame_due()) << "kept the host waiting too long";
    behind.host_frame_given();
    behind.follow_wall();
    EXPECT_LT(behind.now(), 300'000) << "the 300 ms lost are not caught up";
    behind.sleep_until(1'000'000);
    EXPECT_TRUE(behind.host_frame_due());

    EXPECT_FALSE(pc::Clock(pc::Clock::Mode::virtual_time, wall).is_paced());
    EXPECT_FALSE(pc::Clock(pc::Clock::Mode::real, wall).is_virtual());
}

}  // namespace
