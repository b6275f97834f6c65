#include "kitty_encoder.h"

#include <algorithm>
#include <cstring>

#include "zlib_framing.h"

namespace pc::terminal {

namespace {

constexpr std::size_t kChunk = 4096;  // base64 bytes a command at most
constexpr long kSmallRectangle = 4096;  // pixels

void append_base64(std::string& out, const std::uint8_t* data, std::size_t size)
{
    static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::size_t n = 0;
    for (; n + 3 <= size; n += 3) {
        const unsigned v = static_cast<unsigned>(data[n]) << 16 | static_cast<unsigned>(data[n + 1]) << 8 | data[n + 2];
        const char four[4] = {kDigits[v >> 18], kDigits[v >> 12 & 63], kDigits[v >> 6 & 63], kDigits[v & 63]};
        out.append(four, 4);
    }
    if (n < size) {
        const unsigned v = static_cast<unsigned>(data[n]) << 16 | (n + 1 < size ? static_cast<unsigned>(data[n + 1]) << 8 : 0u);
        out += kDigits[v >> 18];
        out += kDigits[v >> 12 & 63];
        out += n + 1 < size ? kDigits[v >> 6 & 63] : '=';
        out += '=';
    }
}

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

void put_chunk(std::vector<std::uint8_t>& png, const char* type, const std::uint8_t* data, std::size_t size)
{
    put_u32(png, static_cast<std::uint32_t>(size));
    const std::size_t start = png.size();
    png.insert(png.end(), type, type + 4);
    png.insert(png.end(), data, data + size);
    put_u32(png, static_cast<std::uint32_t>(crc32(0, png.data() + start, static_cast<uInt>(size + 4))));
}

}  // namespace

void append_kitty_command(std::string& out, const std::string& keys, const std::uint8_t* data, std::size_t size)
{
    std::string encoded;
    encoded.reserve((size + 2) / 3 * 4);
    append_base64(encoded, data, size);
    for (std::size_t at = 0;;) {
        const std::size_t length = std::min(kChunk, encoded.size() - at);
        const bool more = at + length < encoded.size();
        out += "\x1b_G";
        if (at == 0) out += keys + ",";
        out += more ? "m=1;" : "m=0;";
        out.append(encoded, at, length);
        out += "\x1b\\";
        at += length;
        if (!more) break;
    }
}

// Run-length matches only: the pictures are runs of one colour and rows repeated (sent as
// rows of zeros, by the Up filter), which this finds at a small part of the full search's cost.
// Raw deflate, in a stream framed by zlib_framing.h (whose checksum skips zeros eight bytes
// at a time, where zlib's byte-by-byte sum spent a sixth of an encoding). A
// memory level of 4 rather than 8: each reset then clears a hash table of 4 KB, not 64 KB,
// that run-length matching never reads, and blocks of 1 024 symbols hold a frame's edit in
// one or two; a net's edit is 1 % larger and made in about half the time.
KittyEncoder::KittyEncoder() { deflateInit2(&zlib_, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 4, Z_RLE); }

KittyEncoder::~KittyEncoder() { deflateEnd(&zlib_); }

std::string KittyEncoder::leave() const { return "\x1b_Ga=d,d=I,i=" + std::to_string(kKittyImage) + ",q=2\x1b\\"; }

void KittyEncoder::deflate_into(const std::vector<std::uint8_t>& raw, std::vector<std::uint8_t>& packed)
{
    packed.clear();
    append_zlib_stream(zlib_, raw, packed);
}

// Eight pixels of 4 bits, in a little-endian word, as the four bytes of a 4-bit PNG row.
std::uint32_t pack_eight(std::uint64_t w)
{
    std::uint64_t u = ((w & 0x000f000f000f000full) << 4) | ((w >> 8) & 0x000f000f000f000full);
    u = (u | (u >> 8)) & 0x0000ffff0000ffffull;
    return static_cast<std::uint32_t>(u | (u >> 16));
}

// A 4-bit indexed PNG of the rectangle, the palette its 16 colours. A row the same as the
// one above (the picture's rows repeated) goes through the Up filter, as zeros.
void KittyEncoder::make_png(const PixelRect& rect, const Palette& palette)
{
    const int width = rect.width();
    const std::size_t stride = static_cast<std::size_t>(width + 1) / 2 + 1;
    raw_.resize(stride * static_cast<std::size_t>(rect.height()));
    for (int y = rect.y0; y < rect.y1; ++y) {
        std::uint8_t* out = &raw_[stride * static_cast<std::size_t>(y - rect.y0)];
        if (y > rect.y0 && layout().page_row(y) == layout().page_row(y - 1)) {
            out[0] = 2;  // Up: each byte the one above plus this
            std::memset(out + 1, 0, stride - 1);
            continue;
        }
        const std::uint8_t* line = row(y) + rect.x0;
        out[0] = 0;
        ++out;
        int x = 0;
        for (; x + 8 <= width; x += 8, out += 4) {
            std::uint64_t eight;
            std::memcpy(&eight, line + x, sizeof eight);
            const std::uint32_t packed = pack_eight(eight & 0x0f0f0f0f0f0f0f0full);
            std::memcpy(out, &packed, sizeof packed);
        }
        for (; x < width; x += 2)
            *out++ = static_cast<std::uint8_t>((line[x] & 15) << 4 | (x + 1 < width ? line[x + 1] & 15 : 0));
    }
    deflate_into(raw_, idat_);
    png_.assign({0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'});
    std::vector<std::uint8_t> header;
    put_u32(header, static_cast<std::uint32_t>(width));
    put_u32(header, static_cast<std::uint32_t>(rect.height()));
    header.insert(header.end(), {4, 3, 0, 0, 0});  // 4 bits, indexed, deflate, a filter byte a row, no interlace
    put_chunk(png_, "IHDR", header.data(), header.size());
    std::uint8_t colours[3 * kColours];
    for (int n = 0; n < kColours; ++n) {
        colours[3 * n] = static_cast<std::uint8_t>(palette[n] >> 16);
        colours[3 * n + 1] = static_cast<std::uint8_t>(palette[n] >> 8);
        colours[3 * n + 2] = static_cast<std::uint8_t>(palette[n]);
    }
    put_chunk(png_, "PLTE", colours, sizeof colours);
    put_chunk(png_, "IDAT", idat_.data(), idat_.size());
    put_chunk(png_, "IEND", nullptr, 0);
}

void KittyEncoder::make_rgb(const PixelRect& rect, const Palette& palette)
{
    const int width = rect.width();
    raw_.resize(static_cast<std::size_t>(width) * rect.height() * 3);
    std::uint8_t* out = raw_.data();
    for (int y = rect.y0; y < rect.y1; ++y) {
        const std::uint8_t* line = row(y) + rect.x0;
        for (int x = 0; x < width; ++x, out += 3) {
            const std::uint32_t c = palette[line[x] & 15];
            out[0] = static_cast<std::uint8_t>(c >> 16);
            out[1] = static_cast<std::uint8_t>(c >> 8);
            out[2] = static_cast<std::uint8_t>(c);
        }
    }
    deflate_into(raw_, rgb_);
}

void KittyEncoder::write(const PixelRect& rect, bool whole, const Palette& palette, std::string& out)
{
    const std::string image = "i=" + std::to_string(kKittyImage) + ",q=2";
    std::string keys;
    if (whole) {
        out += leave();  // the picture of an earlier size, or one a clear may have left
        move_to(out, layout().top, layout().left);
        keys = "a=T," + image + ",C=1";
    } else {
        keys = "a=f,r=1,X=1," + image + ",x=" + std::to_string(rect.x0) + ",y=" + std::to_string(rect.y0);
    }
    make_png(rect, palette);
    // Pixels alone can be smaller than a PNG's 120 bytes of headers and palette only in a
    // small rectangle; in a larger one the PNG's half a byte a pixel is smaller.
    rgb_.clear();
    if (static_cast<long>(rect.width()) * rect.height() <= kSmallRectangle) make_rgb(rect, palette);
    if (rgb_.empty() || png_.size() <= rgb_.size()) {
        append_kitty_command(out, keys + ",f=100", png_.data(), png_.size());
    } else {
        append_kitty_command(out, keys + ",f=24,o=z,s=" + std::to_string(rect.width()) + ",v=" + std::to_string(rect.height()),
                             rgb_.data(), rgb_.size());
    }
}

}  // namespace pc::terminal
