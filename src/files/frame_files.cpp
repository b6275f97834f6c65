#include "frame_files.h"

#ifndef TRAMOL_PNG_STORED
#include <png.h>
#include <zlib.h>
#endif

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "atomic_file.h"
#include "formatting.h"
#include "paths.h"
#include "png_stored.h"
#include "quoting.h"

namespace pc {

namespace {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

}  // namespace

#ifdef TRAMOL_PNG_STORED
namespace {

// Without libpng (the web build): stored deflate blocks, at 640 x 350 (the page's pictures
// go through the page, never through the host keys' files here).
bool encode_png(const Picture& picture, std::string& bytes, int /*height*/ = kScreenHeight)
{
    const std::vector<std::uint8_t> png = stored_png(picture);
    bytes.assign(png.begin(), png.end());
    return true;
}

}  // namespace
#else
namespace {

void append_to_string(png_structp png, png_bytep data, png_size_t size)
{
    static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), size);
}

void no_flush(png_structp) {}

// The memory libpng and zlib take for a frame, kept for the next: every frame asks for the
// same blocks, and giving them back to the system only to have it clear fresh pages for the
// next frame costs about as much as compressing it. Each block carries its size before it.
class KeptBlocks {
public:
    void* take(std::size_t size)
    {
        for (std::size_t n = 0; n < kept_.size(); ++n)
            if (size_of(kept_[n]) == size) {
                void* block = kept_[n];
                kept_[n] = kept_.back();
                kept_.pop_back();
                return static_cast<char*>(block) + kHeader;
            }
        void* block = std::malloc(size + kHeader);
        if (!block) return nullptr;
        std::memcpy(block, &size, sizeof size);
        return static_cast<char*>(block) + kHeader;
    }
    void give(void* p)
    {
        if (!p) return;
        void* block = static_cast<char*>(p) - kHeader;
        if (kept_.size() < kMostKept)
            kept_.push_back(block);
        else
            std::free(block);
    }

private:
    static constexpr std::size_t kHeader = alignof(std::max_align_t);
    static constexpr std::size_t kMostKept = 32;
    static std::size_t size_of(void* block)
    {
        std::size_t size;
        std::memcpy(&size, block, sizeof size);
        return size;
    }
    std::vector<void*> kept_;
};

KeptBlocks& kept_blocks()
{
    static KeptBlocks& blocks = *new KeptBlocks;  // never destroyed: files are still written at the exit
    return blocks;
}

png_voidp take_block(png_structp, png_alloc_size_t size) { return kept_blocks().take(size); }
void give_block(png_structp, png_voidp p) { kept_blocks().give(p); }

// The PNG of a picture, in memory, into `bytes`, `height` rows high: output row r shows the
// page's row r * 350 / height (the monitor's 4:3 at 480, the recordings' pattern); false when
// libpng failed.
bool encode_png(const Picture& picture, std::string& bytes, int height = kScreenHeight)
{
    png_structp png =
        png_create_write_struct_2(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr, nullptr, take_block, give_block);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    bytes.clear();
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, &bytes, append_to_string, no_flush);
    // A frame per refresh: speed over size. These pictures are runs of one colour index, so
    // run-length matching at the fastest level makes files no larger than the default does,
    // in less than half the time; it uses no hash table, so a small one (memory level 6)
    // saves clearing it; row filters would only cost time; the indices are ours and always
    // in the palette, so libpng need not check them.
    png_set_compression_level(png, 1);
    png_set_compression_strategy(png, Z_RLE);
    png_set_compression_mem_level(png, 6);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_set_check_for_invalid_index(png, 0);
    png_set_IHDR(png, info, kScreenWidth, height, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_color colours[kColours];
    for (int i = 0; i < kColours; ++i)
        colours[i] = {to_8_bits(picture.colours[i].r), to_8_bits(picture.colours[i].g), to_8_bits(picture.colours[i].b)};
    png_set_PLTE(png, info, colours, kColours);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y)
        png_write_row(png, const_cast<png_bytep>(picture.pixels + y * kScreenHeight / height * kScreenWidth));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace
#endif

std::optional<std::string> write_frame_png(const std::string& path, const Picture& picture)
{
    static std::string& bytes = *new std::string;  // kept from frame to frame, as the blocks above
    if (!encode_png(picture, bytes)) return std::string("the PNG could not be made");
    auto created = AtomicFile::create(path);
    if (auto* reason = std::get_if<std::string>(&created)) return *reason;
    auto& file = *std::get<std::unique_ptr<AtomicFile>>(created);
    if (auto problem = file.append(bytes.data(), bytes.size())) return problem;
    return file.commit();
}

std::optional<std::string> write_new_frame_png(const std::function<std::string(int)>& name_for, int& number,
                                               const Picture& picture, int height)
{
    static std::string& bytes = *new std::string;
    if (!encode_png(picture, bytes, height)) return std::string("the PNG could not be made");
    auto created = AtomicFile::create(name_for(number));
    if (auto* reason = std::get_if<std::string>(&created)) return *reason;
    auto& file = *std::get<std::unique_ptr<AtomicFile>>(created);
    if (auto problem = file.append(bytes.data(), bytes.size())) return problem;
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
