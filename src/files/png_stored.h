// An indexed-colour PNG without a compression library, for builds without libpng (the web
// build) and for pictures made in memory: stored (uncompressed) deflate blocks for frame
// files, which must be quick (about 225 KB for a 640 x 350 picture), or compressed by our own
// deflate for a picture a person keeps.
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

}  // namespace pc
