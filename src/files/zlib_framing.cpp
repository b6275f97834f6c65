/*
 * Frames zlib's raw deflate as a zlib stream directly at the end of `out`: room for the largest
 * result is made first, deflate writes into it, and the spare is cut off after the checksum. On
 * failure `out` keeps its earlier contents and size.
 */
#include "zlib_framing.h"

#include "deflate.h"

namespace pc {

bool append_zlib_stream(z_stream& raw_deflate, const std::vector<std::uint8_t>& raw, std::vector<std::uint8_t>& out)
{
    if (deflateReset(&raw_deflate) != Z_OK) return false;
    constexpr std::size_t kHeader = 2, kChecksum = 4;
    const std::size_t from = out.size();
    // deflateBound gives the worst case, so one deflate call with Z_FINISH is enough.
    out.resize(from + kHeader + deflateBound(&raw_deflate, static_cast<uLong>(raw.size())) + kChecksum);
    out[from] = 0x78;  // deflate, a 32 KB window
    out[from + 1] = 0x01;  // no dictionary; the check bits make 0x7801 a multiple of 31
    raw_deflate.next_in = const_cast<Bytef*>(raw.data());
    raw_deflate.avail_in = static_cast<uInt>(raw.size());
    raw_deflate.next_out = out.data() + from + kHeader;
    raw_deflate.avail_out = static_cast<uInt>(out.size() - from - kHeader - kChecksum);
    if (deflate(&raw_deflate, Z_FINISH) != Z_STREAM_END) {
        out.resize(from);
        return false;
    }
    // The end of the deflated data: with 100 bytes of room, 60 of them unused and `out` empty
    // before, 106 - 4 - 60 = 42, the header and 40 bytes.
    std::size_t size = out.size() - kChecksum - raw_deflate.avail_out;
    const std::uint32_t sum = adler32(raw.data(), raw.size());
    for (int shift = 24; shift >= 0; shift -= 8) out[size++] = static_cast<std::uint8_t>(sum >> shift);
    out.resize(size);
    return true;
}

}  // namespace pc
