// Makes a square icon from part of a frame file: icon_from_frame FRAME X Y W H SIZE OUT.
// The rectangle (X, Y, W, H) of the 640 x 350 frame becomes SIZE x SIZE pixels; pick H about
// 0.73 W so the picture keeps the shape it had on a 4:3 monitor. Each icon pixel takes the
// colour that covers most of its part of the frame, the background (the rectangle's most
// common colour) only where nothing else is there, so one-pixel chains and net nodes stay
// visible at 16 x 16. A thin dark grey frame sets the icon off from a dark panel. The icon
// is a 16-colour indexed PNG with the frame's palette.
#include <png.h>

#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "frame_files.h"

namespace {

constexpr std::uint8_t kBorderColour = 8;  // dark grey in the default palette

[[noreturn]] void fail(const std::string& message)
{
    std::fprintf(stderr, "icon_from_frame: %s\n", message.c_str());
    std::exit(2);
}

std::vector<std::uint8_t> scaled(const pc::FrameImage& frame, int x, int y, int w, int h, int size)
{
    std::array<long, 256> in_crop{};
    for (int row = y; row < y + h; ++row)
        for (int col = x; col < x + w; ++col) ++in_crop[frame.pixels[row * frame.width + col]];
    int background = 0;
    for (int c = 0; c < 256; ++c)
        if (in_crop[c] > in_crop[background]) background = c;

    std::vector<std::uint8_t> icon(static_cast<std::size_t>(size) * size);
    for (int i = 0; i < size; ++i) {
        const int row0 = y + i * h / size, row1 = std::max(y + (i + 1) * h / size, row0 + 1);
        for (int j = 0; j < size; ++j) {
            const int col0 = x + j * w / size, col1 = std::max(x + (j + 1) * w / size, col0 + 1);
            std::array<int, 256> in_block{};
            for (int row = row0; row < row1; ++row)
                for (int col = col0; col < col1; ++col) ++in_block[frame.pixels[row * frame.width + col]];
            int best = background;
            for (int c = 0; c < 256; ++c)
                if (c != background && in_block[c] > 0 && (best == background || in_block[c] > in_block[best])) best = c;
            icon[static_cast<std::size_t>(i) * size + j] = static_cast<std::uint8_t>(best);
        }
    }
    const int border = std::max(1, size / 64);
    for (int i = 0; i < size; ++i)
        for (int j = 0; j < size; ++j)
            if (i < border || j < border || i >= size - border || j >= size - border)
                icon[static_cast<std::size_t>(i) * size + j] = kBorderColour;
    return icon;
}

void write_icon(const std::string& path, const std::vector<std::uint8_t>& icon, int size, const pc::FrameImage& frame)
{
    const std::string partial = path + ".part";  // the icon appears under its name only complete
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(partial.c_str(), "wb"), std::fclose);
    if (!file) fail("cannot write " + partial);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) fail("cannot write " + partial);
    png_init_io(png, file.get());
    png_set_compression_level(png, 9);
    png_set_IHDR(png, info, size, size, 4, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_color> palette;
    for (std::size_t c = 0; c < 16 && c < frame.palette.size(); ++c)
        palette.push_back({frame.palette[c][0], frame.palette[c][1], frame.palette[c][2]});
    png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
    png_write_info(png, info);
    png_set_packing(png);
    for (int row = 0; row < size; ++row)
        png_write_row(png, const_cast<png_bytep>(icon.data() + static_cast<std::size_t>(row) * size));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    if (std::fflush(file.get()) != 0) fail("cannot write " + partial);
    file.reset();
    if (std::rename(partial.c_str(), path.c_str()) != 0) fail("cannot rename " + partial);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 8) fail("usage: icon_from_frame FRAME X Y W H SIZE OUT");
    const auto frame = pc::read_frame_png(argv[1]);
    if (!frame) fail(std::string(argv[1]) + " is not a frame file");
    const int x = std::atoi(argv[2]), y = std::atoi(argv[3]), w = std::atoi(argv[4]), h = std::atoi(argv[5]);
    const int size = std::atoi(argv[6]);
    if (x < 0 || y < 0 || w <= 0 || h <= 0 || x + w > frame->width || y + h > frame->height)
        fail("the rectangle is not inside the frame");
    if (size < 8 || size > 1024) fail("the size must be 8..1024");
    for (const auto& index : frame->pixels)
        if (index >= 16) fail("the frame has more than 16 colours");
    write_icon(argv[7], scaled(*frame, x, y, w, h, size), size, *frame);
    return 0;
}
