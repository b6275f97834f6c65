#include "frame_files.h"

#ifndef TRAMOL_PNG_STORED
#include <png.h>
#include <zlib.h>
#endif

#include <cstddef>
#include <cstdio>
#include <memory>

#include "atomic_file.h"
#include "formatting.h"
#include "paths.h"
#include "png_stored.h"
#include "quoting.h"
#ifndef TRAMOL_PNG_STORED
#include "zlib_framing.h"
#endif

namespace pc {

namespace {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

#ifdef TRAMOL_PNG_STORED
// Without zlib (the web build): stored deflate blocks.
bool frame_stream(const std::vector<std::uint8_t>& raw, std::vector<std::uint8_t>& out) { return zlib_stored(raw, out); }
#else
// A frame a refresh: speed over size. These pictures are runs of one colour index, so
// run-length matching at the fastest level makes files no larger than the default does, in
// less than half the time; it uses no hash table, so a small one (memory level 6) saves
// clearing it; row filters would only cost time. The deflate is raw, in a stream framed here
// (zlib_framing.h): zlib's own checksum, byte by byte, had been a sixth of a frame.
bool frame_stream(const std::vector<std::uint8_t>& raw, std::vector<std::uint8_t>& out)
{
    // One stream for the run, reset for each picture, so that its memory is taken once; never
    // ended: files are still written at the exit.
    static z_stream* const zlib = [] {
        auto* z = new z_stream{};
        return deflateInit2(z, 1, Z_DEFLATED, -15, 6, Z_RLE) == Z_OK ? z : nullptr;
    }();
    return zlib && append_zlib_stream(*zlib, raw, out);
}
#endif

// The frames' PNGs, made in memory kept from frame to frame (never destroyed: files are still
// written at the exit).
PngMaker& frame_pngs()
{
    static PngMaker& maker = *new PngMaker(frame_stream);
    return maker;
}

}  // namespace

std::optional<std::string> write_frame_png(const std::string& path, const Picture& picture)
{
    const std::vector<std::uint8_t>* png = frame_pngs().make(picture);
    if (!png) return std::string("the PNG could not be made");
    auto created = AtomicFile::create(path);
    if (auto* reason = std::get_if<std::string>(&created)) return *reason;
    auto& file = *std::get<std::unique_ptr<AtomicFile>>(created);
    if (auto problem = file.append(png->data(), png->size())) return problem;
    return file.commit();
}

std::optional<std::string> write_new_frame_png(const std::function<std::string(int)>& name_for, int& number,
                                               const Picture& picture, int height)
{
    const std::vector<std::uint8_t>* png = frame_pngs().make(picture, height);
    if (!png) return std::string("the PNG could not be made");
    auto created = AtomicFile::create(name_for(number));
    if (auto* reason = std::get_if<std::string>(&created)) return *reason;
    auto& file = *std::get<std::unique_ptr<AtomicFile>>(created);
    if (auto problem = file.append(png->data(), png->size())) return problem;
    for (;; ++number) {
        const auto given = file.commit_as_new(name_for(number));
        if (auto* reason = std::get_if<std::string>(&given)) return *reason;
        if (std::get<bool>(given)) return std::nullopt;
    }
}

#ifdef TRAMOL_PNG_STORED
std::optional<FrameImage> read_frame_png(const std::string&) { return std::nullopt; }  // no reader without libpng
#else
std::optional<FrameImage> read_frame_png(const std::string& path)
{
    File file(std::fopen(path.c_str(), "rb"));
    if (!file) return std::nullopt;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return std::nullopt;
    }
    FrameImage image;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return std::nullopt;
    }
    png_init_io(png, file.get());
    png_read_info(png, info);
    if (png_get_color_type(png, info) != PNG_COLOR_TYPE_PALETTE || png_get_bit_depth(png, info) != 8) {
        png_destroy_read_struct(&png, &info, nullptr);
        return std::nullopt;
    }
    image.width = static_cast<int>(png_get_image_width(png, info));
    image.height = static_cast<int>(png_get_image_height(png, info));
    png_colorp colours = nullptr;
    int count = 0;
    png_get_PLTE(png, info, &colours, &count);
    for (int i = 0; i < count; ++i) image.palette.push_back({colours[i].red, colours[i].green, colours[i].blue});
    image.pixels.resize(static_cast<std::size_t>(image.width) * image.height);
    for (int y = 0; y < image.height; ++y) png_read_row(png, image.pixels.data() + y * image.width, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return image;
}
#endif

std::optional<std::string> FrameFiles::write(const Picture& picture)
{
    const std::string name = zero_padded(++count_, 6) + ".png";
    const std::string path = paths::joined(dir_, name);
    if (auto problem = write_frame_png(path, picture)) return "TRAMOL_FRAMES: cannot write '" + path + "': " + *problem;
    return std::nullopt;
}

}  // namespace pc
