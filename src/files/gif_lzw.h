// The LZW compression of a GIF image's pixels, for 16 colours: the same greedy LZW that
// giflib writes (a new code for every string not seen yet, the table started afresh when
// it is full), in a table indexed by code and colour rather than a hash, which makes it
// several times faster. Tests check it against giflib's decoder.
#pragma once

#include <cstdint>
#include <vector>

namespace pc {

class GifLzw {
public:
    // Appends to `out` an image's data: the minimum code size, the codes in sub-blocks of
    // at most 255 bytes, and the empty block that ends them. Row r of the image is
    // `rows[r][0 .. width - 1]`, each pixel a colour index 0..15.
    void encode(const std::uint8_t* const* rows, int width, int height, std::vector<std::uint8_t>& out);

private:
    static constexpr int kColours = 16;
    static constexpr int kMinCodeSize = 4;
    static constexpr int kMaxCodes = 4096;

    void put(unsigned code);
    void restart_table();

    std::vector<std::uint16_t> next_ = std::vector<std::uint16_t>(kMaxCodes * kColours);  // 0: no such string
    std::vector<std::uint8_t>* out_ = nullptr;
    std::uint64_t bits_ = 0;
    int bit_count_ = 0;
    int width_ = kMinCodeSize + 1;
    std::vector<std::uint8_t> block_;
};

}  // namespace pc
