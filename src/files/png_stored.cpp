/*
 * Builds indexed PNGs in memory, with the zlib step passed in as a function so that stored and
 * compressed pictures share one maker. PngMaker::make gathers each chunk's data in data_, and
 * Writer::chunk frames it into png_; the pixel rows wait in rows_ until the zlib function turns
 * them into the IDAT data. All three vectors are cleared rather than freed, so each picture
 * overwrites the one before.
 */
#include "png_stored.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "deflate.h"

namespace pc {

namespace {

// The most a stored block's 16-bit length can say.
constexpr std::size_t kLargestStoredBlock = 65535;

// Entry n is the CRC remainder of the byte n after eight shifts, low bit first, so that chunk
// takes a whole byte with each lookup.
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

// Appends to the bytes it is given.
class Writer {
public:
    explicit Writer(std::vector<std::uint8_t>& bytes) : bytes_(bytes) {}

    void u8(std::uint8_t v) { bytes_.push_back(v); }
    // Low byte first, as deflate's stored lengths need, while PNG and the Adler-32 use the
    // big-endian u32_be: 0x1234 goes out as 0x34, 0x12.
    void u16_le(std::uint16_t v)
    {
        u8(static_cast<std::uint8_t>(v));
        u8(static_cast<std::uint8_t>(v >> 8));
    }
    void u32_be(std::uint32_t v)
    {
        for (int shift = 24; shift >= 0; shift -= 8) u8(static_cast<std::uint8_t>(v >> shift));
    }
    void append(const std::uint8_t* data, std::size_t size) { bytes_.insert(bytes_.end(), data, data + size); }

    // A chunk: length, type, data, then the CRC of type and data.
    void chunk(std::string_view type, const std::vector<std::uint8_t>& data)
    {
        static const auto table = crc_table();
        u32_be(static_cast<std::uint32_t>(data.size()));
        // Taken after the length is written, because the CRC leaves the length out.
        const std::size_t from = bytes_.size();
        for (char c : type) u8(static_cast<std::uint8_t>(c));
        append(data.data(), data.size());
        std::uint32_t crc = 0xFFFFFFFFu;
        for (std::size_t i = from; i < bytes_.size(); ++i) crc = table[(crc ^ bytes_[i]) & 0xFF] ^ (crc >> 8);
        u32_be(crc ^ 0xFFFFFFFFu);
    }

private:
    std::vector<std::uint8_t>& bytes_;
};

}  // namespace

// The zlib stream of `raw` in stored blocks, with its Adler-32.
bool zlib_stored(const std::vector<std::uint8_t>& raw, std::vector<std::uint8_t>& out)
{
    Writer z(out);
    z.u8(0x78);  // deflate, 32 KB window
    z.u8(0x01);  // no preset dictionary, fastest; 0x7801 is a multiple of 31
    std::size_t at = 0;
    // The body runs at least once, so empty input still gets the one final block a deflate stream
    // needs.
    do {
        const std::size_t size = std::min(kLargestStoredBlock, raw.size() - at);
        // 224350 bytes make three full blocks and a last one of 27745; exactly 65535 bytes make
        // one block, already marked last.
        const bool last = at + size == raw.size();
        z.u8(last ? 1 : 0);  // BFINAL, BTYPE 00 (stored)
        z.u16_le(static_cast<std::uint16_t>(size));
        // The length's complement, which a reader compares with the length; the cast keeps its low
        // 16 bits.
        z.u16_le(static_cast<std::uint16_t>(~size));
        z.append(raw.data() + at, size);
        at += size;
    } while (at < raw.size());
    z.u32_be(adler32(raw.data(), raw.size()));
    return true;
}

bool zlib_deflated(const std::vector<std::uint8_t>& raw, std::vector<std::uint8_t>& out)
{
    const std::vector<std::uint8_t> stream = zlib_compressed(raw);
    out.insert(out.end(), stream.begin(), stream.end());
    return true;
}

const std::vector<std::uint8_t>* PngMaker::make(const Picture& picture, int height)
{
    png_.clear();
    Writer png(png_);
    for (int v : {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A}) png.u8(static_cast<std::uint8_t>(v));  // the signature

    data_.clear();
    Writer header(data_);
    header.u32_be(kScreenWidth);
    header.u32_be(static_cast<std::uint32_t>(height));
    for (int v : {8, 3, 0, 0, 0}) header.u8(static_cast<std::uint8_t>(v));  // 8 bits, indexed, deflate, no filter, no interlace
    png.chunk("IHDR", data_);

    data_.clear();
    for (int i = 0; i < kColours; ++i)
        for (std::uint8_t v : {picture.colours[i].r, picture.colours[i].g, picture.colours[i].b}) data_.push_back(to_8_bits(v));
    png.chunk("PLTE", data_);

    rows_.clear();
    for (int y = 0; y < height; ++y) {
        rows_.push_back(0);  // filter: none
        // Multiplied before dividing, in whole numbers: at 480 rows, y = 0 and 1 both show row 0,
        // y = 2 shows row 1 and y = 479 shows row 349.
        const std::uint8_t* row = picture.pixels + y * kScreenHeight / height * kScreenWidth;
        rows_.insert(rows_.end(), row, row + kScreenWidth);
    }
    data_.clear();
    // png_ is left without its pixels and end chunk here, so the caller gets null instead of it.
    if (!zlib_(rows_, data_)) return nullptr;
    png.chunk("IDAT", data_);
    data_.clear();
    png.chunk("IEND", data_);
    return &png_;
}

// The pointer needs no test because zlib_stored has no failing path, and the bytes are copied out
// before the temporary maker is destroyed.
std::vector<std::uint8_t> stored_png(const Picture& picture) { return *PngMaker(zlib_stored).make(picture); }

std::vector<std::uint8_t> compressed_png(const Picture& picture) { return *PngMaker(zlib_deflated).make(picture); }

}  // namespace pc
