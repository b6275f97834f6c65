// Frame files written without libpng (the web build's), and the page's compressed Picture,
// read back with libpng.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>

#include "frame_files.h"
#include "pages.h"
#include "palette.h"
#include "png_stored.h"
#include "toy_run.h"

namespace {

// Encodes drawn pages as PNG files and decodes them with read_frame_png to compare size, pixels
// and palette with what went in. The first test holds stored_png to literal palette values. The
// second gathers its cases first, then runs each through compressed_png, with the stored file as
// reference for the palette and write_frame_png's file as reference for the size.
TEST(StoredPng, LibpngReadsBackEveryIndexAndColour)
{
    pc::Pages pages;
    // The lines cross near the middle, but each starts on a row of its own at the left edge (0,
    // 20, up to 300), so no index is wholly painted over.
    for (int i = 0; i < 16; ++i) pages.line(0, 0, i * 20, 639, 349 - i * 20, i);  // every colour index
    // The line of index 0 ends on this last pixel of the page; a 9 there shows up a wrong final
    // pixel.
    pages.put(0, 639, 349, 9);
    pc::Palette palette;
    // Colour 15 shows register 63, in 6-bit parts: 60 * 255 / 63 is 242.9, so 243 in the file, and
    // 1 and 2 become 4 and 8.
    palette.set_register(63, 60, 1, 2);
    const auto colours = palette.shown_colours();
    const std::vector<std::uint8_t> bytes = pc::stored_png(pc::Picture{pages.page(0), colours.data()});
    EXPECT_GT(bytes.size(), 640u * 350u) << "stored, not compressed";
    const std::string path = ::testing::TempDir() + "/stored.png";
    // The temporary stream closes at the end of this statement, so the file is complete before it
    // is read.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    const auto image = pc::read_frame_png(path);  // libpng checks the CRCs and the Adler-32
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, 640);
    EXPECT_EQ(image->height, 350);
    EXPECT_TRUE(std::equal(image->pixels.begin(), image->pixels.end(), pages.page(0)));
    ASSERT_EQ(image->palette.size(), 16u);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(
            image->palette[i],
            (std::array<std::uint8_t, 3>{pc::to_8_bits(colours[i].r), pc::to_8_bits(colours[i].g), pc::to_8_bits(colours[i].b)}))
            << i;
    EXPECT_EQ(image->palette[15], (std::array<std::uint8_t, 3>{243, 4, 8}));
}

// Writes over an earlier file of the same name, so the cases can share one folder and three names.
std::string written(const std::vector<std::uint8_t>& bytes, const std::string& name)
{
    static const std::string dir = test::scratch_dir("compressed_png");
    const std::string path = dir + "/" + name;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
}

// The page's Picture: our own deflate, read back by libpng (which checks every code, the
// CRCs and the Adler-32) to the same pixels and palette, and no more than twice the size of
// the native screenshot of the same screen. Pictures: the toys' own screens, an empty one,
// every colour, and noise that cannot be compressed at all.
TEST(CompressedPng, LibpngReadsBackTheSamePictureAtMostTwiceTheNativeSize)
{
    // Owns its pixels and colours, because a Picture is built from bare pointers to them.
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
            // Back from 8 bits to 6, rounded to the nearest: 243 gives (15309 + 127) / 255 = 60.
            c.colours[i] = {static_cast<std::uint8_t>((rgb[0] * 63 + 127) / 255),
                            static_cast<std::uint8_t>((rgb[1] * 63 + 127) / 255),
                            static_cast<std::uint8_t>((rgb[2] * 63 + 127) / 255)};
        }
        cases.push_back(c);
    }
    cases.push_back({"black", std::vector<std::uint8_t>(640 * 350, 0), standard});
    pc::Pages pages;
    for (int i = 0; i < 16; ++i) pages.line(0, 0, i * 20, 639, 349 - i * 20, i);
    cases.push_back({"lines of every colour", std::vector<std::uint8_t>(pages.page(0), pages.page(0) + 640 * 350), standard});
    // The fixed seed gives the same noise on every run; sixteen equally likely values need 4 bits
    // a pixel, about 112000 bytes a page.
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
        // The case's colours have 6-bit parts and a decoded palette 8-bit ones, so the stored file
        // supplies the palette to compare with.
        const auto stored = pc::read_frame_png(written(pc::stored_png(picture), "stored.png"));
        ASSERT_TRUE(stored) << c.name;
        EXPECT_EQ(image->palette, stored->palette) << c.name;
        // Called with no bytes just to get a path; write_frame_png then fills the file, and a true
        // result from it means failure.
        const std::string native = written({}, "native.png");
        ASSERT_FALSE(pc::write_frame_png(native, picture)) << c.name;
        const auto native_size = std::filesystem::file_size(native);
        EXPECT_LE(bytes.size(), 2 * native_size) << c.name << ": native " << native_size;
        std::printf("%s: %zu bytes, the native screenshot %ju\n", c.name.c_str(), bytes.size(),
                    static_cast<std::uintmax_t>(native_size));
    }
}

}  // namespace
