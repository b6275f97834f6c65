// Frame files: every shown page as an indexed PNG, whole, with its indices and colours.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "frame_files.h"
#include "pages.h"
#include "palette.h"

namespace {

// Frame after frame (libpng's memory kept from one to the next), over files already there:
// each comes back as drawn, gets the mode a new file gets under the umask, and no hidden
// temporary file stays beside them.
TEST(FrameFiles, FrameAfterFrameComesBackWholeWithTheUsualMode)
{
    const std::string dir = ::testing::TempDir() + "/frames_in_a_row";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const mode_t saved = umask(027);
    pc::Pages pages;
    const auto colours = pc::Palette().shown_colours();
    for (int frame = 0; frame < 12; ++frame) {
        pages.clear(0, static_cast<std::uint8_t>(frame % 3));
        for (int k = 0; k <= frame * 40; ++k)
            pages.put(0, (k * 97 + frame) % 640, (k * 31) % 350, static_cast<std::uint8_t>(k % 16));
        const std::string path = dir + "/" + std::to_string(frame % 5) + ".png";  // some names again
        ASSERT_FALSE(pc::write_frame_png(path, pc::Picture{pages.page(0), colours.data()}));
        const auto image = pc::read_frame_png(path);
        ASSERT_TRUE(image) << frame;
        EXPECT_TRUE(std::equal(image->pixels.begin(), image->pixels.end(), pages.page(0))) << frame;
        struct stat status {};
        ASSERT_EQ(stat(path.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 0777, 0640u) << frame;
    }
    umask(saved);
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        EXPECT_NE(entry.path().filename().string()[0], '.') << entry.path() << " was left behind";
}

TEST(FrameFiles, PicturesComeBackWithTheirIndicesAndColours)
{
    pc::Pages pages;
    pages.line(0, 0, 0, 639, 349, 12);
    pc::Palette palette;
    palette.set_register(63, 60, 0, 0);
    const auto colours = palette.shown_colours();
    const std::string path = ::testing::TempDir() + "/frame.png";
    ASSERT_FALSE(pc::write_frame_png(path, pc::Picture{pages.page(0), colours.data()}));
    const auto image = pc::read_frame_png(path);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, 640);
    EXPECT_EQ(image->height, 350);
    EXPECT_TRUE(std::equal(image->pixels.begin(), image->pixels.end(), pages.page(0)));
    ASSERT_EQ(image->palette.size(), 16u);
    EXPECT_EQ(image->palette[12], (std::array<std::uint8_t, 3>{255, 85, 85}));
    EXPECT_EQ(image->palette[15], (std::array<std::uint8_t, 3>{243, 0, 0}));
    EXPECT_TRUE(pc::write_frame_png("/nonexistent/dir/frame.png", pc::Picture{pages.page(0), colours.data()}));
}

}  // namespace
