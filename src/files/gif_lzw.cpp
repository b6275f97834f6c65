/*
 * Walks the pixels as one sequence across the rows, extending the current string while the table
 * knows it, and writes a code when it does not. Codes pass through a bit buffer into a block of up
 * to 255 bytes, which goes to the output with its size in front. Each encoding resets this state,
 * so one object can serve many images, one at a time.
 */
#include "gif_lzw.h"

#include <cstring>

namespace pc {

namespace {

constexpr unsigned kClear = 1u << 4, kEnd = kClear + 1;

}  // namespace

void GifLzw::restart_table()
{
    // Zero can mark a missing string because new strings are numbered from 18.
    std::memset(next_.data(), 0, next_.size() * sizeof next_[0]);
    width_ = kMinCodeSize + 1;
}

void GifLzw::put(unsigned code)
{
    bits_ |= static_cast<std::uint64_t>(code) << bit_count_;
    bit_count_ += width_;
    while (bit_count_ >= 8) {
        block_.push_back(static_cast<std::uint8_t>(bits_));
        bits_ >>= 8;
        bit_count_ -= 8;
        if (block_.size() == 255) {
            out_->push_back(255);
            out_->insert(out_->end(), block_.begin(), block_.end());
            block_.clear();
        }
    }
}

void GifLzw::encode(const std::uint8_t* const* rows, int width, int height, std::vector<std::uint8_t>& out)
{
    out_ = &out;
    bits_ = 0;
    bit_count_ = 0;
    block_.clear();
    out.push_back(kMinCodeSize);
    restart_table();
    put(kClear);
    unsigned next_code = kEnd + 1;
    int current = -1;
    for (int r = 0; r < height; ++r) {
        const std::uint8_t* row = rows[r];
        for (int x = 0; x < width; ++x) {
            const unsigned colour = row[x] & (kColours - 1);
            if (current < 0) {
                current = static_cast<int>(colour);
                continue;
            }
            // Pixels 7 7 7 write code 7 and make 18 stand for "7 7"; the rest, known as 18, is
            // written at the end.
            std::uint16_t& known = next_[static_cast<unsigned>(current) * kColours + colour];
            if (known) {
                current = known;
                continue;
            }
            put(static_cast<unsigned>(current));
            known = static_cast<std::uint16_t>(next_code);
            // The decoder adds each string one code later, so the width grows only after code 32,
            // 64 and so on is assigned.
            if (next_code >= (1u << width_) && width_ < 12) ++width_;
            if (++next_code == kMaxCodes) {  // the table is full: start it afresh
                // The clear code still goes out at the old width, so the table is restarted after
                // it.
                put(kClear);
                restart_table();
                next_code = kEnd + 1;
            }
            current = static_cast<int>(colour);
        }
    }
    if (current >= 0) put(static_cast<unsigned>(current));
    put(kEnd);
    if (bit_count_ > 0) {
        bit_count_ = 8;  // the last bits, padded to a byte
        put(0), bit_count_ = 0;
    }
    out_ = nullptr;
    if (!block_.empty()) {
        out.push_back(static_cast<std::uint8_t>(block_.size()));
        out.insert(out.end(), block_.begin(), block_.end());
    }
    out.push_back(0);
}

}  // namespace pc
