// A zlib stream (RFC 1950) around zlib's raw deflate: the stream's two-byte header and its
// Adler-32 (deflate.h's, which skips zeros eight bytes at a time, where zlib's own sums every
// byte) written here. Native builds only: the web build has no zlib.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <vector>

namespace pc {

// Appends `raw` to `out` as a zlib stream, deflated by `raw_deflate` (made with negative
// window bits, so that it writes neither header nor checksum), which is reset first; false
// when the deflater failed.
bool append_zlib_stream(z_stream& raw_deflate, const std::vector<std::uint8_t>& raw, std::vector<std::uint8_t>& out);

}  // namespace pc
