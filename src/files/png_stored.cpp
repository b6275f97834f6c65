#include "png_stored.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "deflate.h"

namespace pc {

namespace {

constexpr std::size_t kLargestStoredBlock = 65535;

std::array<std::uint32_t, 256> crc_table()
{
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}

class Writer {
public:
    std::vector<std::uint8_t> bytes;

    void u8(std::uint8_t v) { bytes.push_back(v); }
    void u16_le(std::uint16_t v)
    {
        u8(static_cast<std::uint8_t>(v));
        u8(static_cast<std::uint8_t>(v >> 8));
    }
    void u32_be(std::uint32_t v)
    {
        for (int shift = 24; shift >= 0; shift -= 8) u8(static_cast<std::uint8_t>(v >> shift));
    }

    // A chunk: length, type, data, then the CRC of type and data.
    void chunk(std::string_view type, const std::vector<std::uint8_t>& data)
    {
        static const auto table = crc_table();
        u32_be(static_cast<std::uint32_t>(data.size()));
        const std::size_t from = bytes.size();
        for (char c : type) u8(static_cast<std::uint8_t>(c));
        bytes.insert(bytes.end(), data.begin(), data.end());
        std::uint32_t crc = 0xFFFFFFFFu;
        for (std::size_t i = from; i < bytes.size(); ++i) crc = table[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
        u32_be(crc ^ 0xFFFFFFFFu);
    }
};

// The zlib stream of `raw` in stored blocks, with its Adler-32.
std::vector<std::uint8_t> zlib_stored(const std::vector<std::uint8_t>& raw)
{
    Writer z;
    z.u8(0x78);  // deflate, 32 KB window
    z.u8(0x01);  // no preset dictionary, fastest; 0x7801 is a multiple of 31
    std::size_t at = 0;
    do {
        const std::size_t size = std::min(kLargestStoredBlock, raw.size() - at);
        const bool last = at + size == raw.size();
        z.u8(last ? 1 : 0);  // BFINAL, BTYPE 00 (stored)
        z.u16_le(static_cast<std::uint16_t>(size));
        z.u16_le(static_cast<std::uint16_t>(~size));
        z.bytes.insert(z.bytes.end(), raw.begin() + static_cast<std::ptrdiff_t>(at),
                       raw.begin() + static_cast<std::ptrdiff_t>(at + size));
        at += size;
    } while (at < raw.size());
    z.u32_be(adler32(raw));
    return std::move(z.bytes);
}

std::vector<std::uint8_t> png_of(const Picture& picture, std::vector<std::uint8_t> (*zlib)(const std::vector<std::uint8_t>&))
{
    Writer png;
    for (int v : {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A}) png.u8(static_cast<std::uint8_t>(v));  // the signature

    Writer header;
    header.u32_be(kScreenWidth);
    header.u32_be(kScreenHeight);
    for (int v : {8, 3, 0, 0, 0}) header.u8(static_cast<std::uint8_t>(v));  // 8 bits, indexed, deflate, no filter, no interlace
    png.chunk("IHDR", header.bytes);

    std::vector<std::uint8_t> palette;
    for (int i = 0; i < kColours; ++i)
        for (std::uint8_t v : {picture.colours[i].r, picture.colours[i].g, picture.colours[i].b}) palette.push_back(to_8_bits(v));
    png.chunk("PLTE", palette);

    std::vector<std::uint8_t> rows;
    rows.reserve(static_cast<std::size_t>(kScreenWidth + 1) * kScreenHeight);
    for (int y = 0; y < kScreenHeight; ++y) {
        rows.push_back(0);  // filter: none
        rows.insert(rows.end(), picture.pixels + y * kScreenWidth, picture.pixels + (y + 1) * kScreenWidth);
    }
    png.chunk("IDAT", zlib(rows));
    png.chunk("IEND", {});
    return std::move(png.bytes);
}

}  // namespace

std::vector<std::uint8_t> stored_png(const Picture& picture) { return png_of(picture, zlib_stored); }

std::vector<std::uint8_t> compressed_png(const Picture& picture) { return png_of(picture, zlib_compressed); }

}  // namespace pc
