// The picture in the kitty graphics protocol: one image, placed once at the picture's first
// cell without moving the cursor, then edited in place where the page changed. Each picture
// or edit goes as an indexed PNG or as zlib-compressed RGB pixels, whichever is smaller. The
// image is replaced after a resize or a clear, and deleted when the display closes.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "pixel_picture.h"

namespace pc::terminal {

// The image's number: one of ours that other programs are unlikely to take.
inline constexpr int kKittyImage = 7350;

class KittyEncoder final : public PixelEncoder {
public:
    KittyEncoder();
    ~KittyEncoder() override;
    KittyEncoder(const KittyEncoder&) = delete;
    KittyEncoder& operator=(const KittyEncoder&) = delete;

    std::string leave() const override;

protected:
    void write(const PixelRect& rect, bool whole, const Palette& palette, std::string& out) override;

private:
    // `raw` compressed into `packed`.
    void deflate_into(const std::vector<std::uint8_t>& raw, std::vector<std::uint8_t>& packed);
    void make_png(const PixelRect& rect, const Palette& palette);
    void make_rgb(const PixelRect& rect, const Palette& palette);

    z_stream zlib_{};
    std::vector<std::uint8_t> raw_, png_, rgb_, idat_;
};

// Appends one graphics command: `keys`, then `data` in base64, split into chunks as the
// protocol requires.
void append_kitty_command(std::string& out, const std::string& keys, const std::uint8_t* data, std::size_t size);

}  // namespace pc::terminal
