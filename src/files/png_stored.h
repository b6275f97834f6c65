// An indexed-colour PNG written here, its image data made a zlib stream by whatever the build
// has: stored (uncompressed) deflate blocks for the web build's frame files, which must be
// quick (about 225 KB for a 640 x 350 picture), our own deflate for a picture a person keeps
// there, and zlib for the native frame files.
#pragma once

#include <cstdint>
#include <vector>

#include "screen.h"

namespace pc {

// The picture as an 8-bit indexed PNG: pixel values the colour indices, the palette the 16
// colours shown (each 0..63 component as round(v * 255 / 63)).
std::vector<std::uint8_t> stored_png(const Picture& picture);
// The same picture, its pixels compressed (deflate.h).
std::vector<std::uint8_t> compressed_png(const Picture& picture);

// Appends `raw` as a zlib stream (RFC 1950) to `out`; false when it could not.
using ZlibStream = bool (*)(const std::vector<std::uint8_t>& raw, std::vector<std::uint8_t>& out);
// The stream in stored blocks, and compressed by our own deflate.
bool zlib_stored(const std::vector<std::uint8_t>& raw, std::vector<std::uint8_t>& out);
bool zlib_deflated(const std::vector<std::uint8_t>& raw, std::vector<std::uint8_t>& out);

// PNGs as above, one after the other, in memory kept from one to the next: a frame file a
// refresh would otherwise have the system clear fresh pages for each.
class PngMaker {
public:
    explicit PngMaker(ZlibStream zlib) : zlib_(zlib) {}

    // The picture `height` rows high: row r shows the page's row r * 350 / height (480, the
    // monitor's 4:3). Valid until the next picture; null when the stream could not be made.
    const std::vector<std::uint8_t>* make(const Picture& picture, int height = kScreenHeight);

private:
    ZlibStream zlib_;
    std::vector<std::uint8_t> rows_, data_, png_;
};

}  // namespace pc
