// Frame files written without libpng (the web build's), read back with libpng.
#include <gtest/gtest.h>

#include <fstream>

#include "frame_files.h"
#include "pages.h"
#include "palette.h"
#include "png_stored.h"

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

}  // namespace
