// Frame files: every shown page as an 8-bit indexed-colour PNG whose pixel values are the
// colour indices and whose palette holds the colours shown at that moment.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "screen.h"

namespace pc {

struct FrameImage {
    int width = 0, height = 0;
    std::vector<std::uint8_t> pixels;  // colour indices, row by row
    std::vector<std::array<std::uint8_t, 3>> palette;  // 8-bit red, green, blue
};

// Writes a 640 x 350 picture; the result is the reason when the file cannot be written.
std::optional<std::string> write_frame_png(const std::string& path, const Picture& picture);
// The same under the first free name of name_for(number), name_for(number + 1), ..., never
// replacing a file: the number of the name given is left in `number`. `height` 480 gives
// the monitor's 4:3, each row of the page repeated as the recordings repeat it.
std::optional<std::string> write_new_frame_png(const std::function<std::string(int)>& name_for, int& number,
                                               const Picture& picture, int height = kScreenHeight);
// Reads an indexed PNG back (for tests and tools); nullopt when it is not one.
std::optional<FrameImage> read_frame_png(const std::string& path);

// Numbers the frames of a run 000001.png, 000002.png, ... in one directory.
class FrameFiles {
public:
    // In `dir`, which is there (made at start-up when missing).
    explicit FrameFiles(std::string dir) : dir_(std::move(dir)) {}
    // Writes the next frame; the result is a one-line message when it cannot.
    std::optional<std::string> write(const Picture& picture);

private:
    std::string dir_;
    int count_ = 0;
};

}  // namespace pc
