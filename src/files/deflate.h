// A small deflate compressor (RFC 1951) for builds without zlib (the web build's pictures):
// LZ77 over a 32 KB window through hash chains, then one block of Huffman codes made for the
// data. Any inflater reads it back; the tests have libpng do so.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace pc {

// `raw` as a zlib stream (RFC 1950): the header, one dynamic-Huffman deflate block, the Adler-32.
std::vector<std::uint8_t> zlib_compressed(const std::vector<std::uint8_t>& raw);

// The Adler-32 of `size` bytes, as a zlib stream ends with it.
std::uint32_t adler32(const std::uint8_t* data, std::size_t size);

}  // namespace pc
