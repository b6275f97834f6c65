// The window's picture: where the 640 x 350 screen goes in a window of any size at the 4:3
// shape a monitor gave it, and its scaling into 32-bit pixels. Each emulated pixel is first
// repeated a whole number of times, and that is then resized linearly to the final size, so
// edges stay sharp and no row comes out thicker than its neighbours. Only what changed since
// the last picture is scaled again. No window system here: pixels in, pixels out.
#pragma once

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "screen.h"

namespace pc::window {

constexpr int kAspectWidth = 4, kAspectHeight = 3;

struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
};

// Where the picture goes in a surface of w x h pixels, centred. With integer scaling each
// emulated pixel is a block of whole pixels, the largest that fits, nearest to 4:3.
Rect picture_place(int w, int h, bool integer_scaling);

// One real pixel along one axis: the two emulated pixels it blends and the second one's
// weight out of 256 (0 when it shows only the first).
struct Tap {
    int first = 0, second = 0;
    unsigned weight = 0;
    bool operator==(const Tap&) const = default;
};

// Repeat each source pixel k times (k the smallest whole number that reaches `dest`),
// then sample that linearly at the centres of the `dest` pixels.
std::vector<Tap> sharp_taps(int source, int dest);

// The window position of the pointer, in surface pixels, as an emulated coordinate.
int to_screen(double position, int start, int length, int screen);

// The part of the emulated screen that changed: rows and columns, inclusive.
struct Region {
    int top = 0, bottom = kScreenHeight - 1, left = 0, right = kScreenWidth - 1;
    bool empty() const { return top > bottom; }
};
inline constexpr Region kWholeScreen{};

// Where two pictures of the same palette differ.
Region changed_region(const std::uint8_t* before, const std::uint8_t* after);

class Scaler {
public:
    explicit Scaler(bool integer_scaling) : integer_scaling_(integer_scaling) {}

    // A target of w x h pixels: the picture's place in it and the scaling along each axis.
    void fit(int w, int h);
    const Rect& place() const { return place_; }

    // Keeps the new picture; returns the part of the screen that differs from the last one
    // (all of it for the first picture and after a change of colours).
    Region take(const Picture& picture);
    // The same change in smaller pieces, which cover every changed pixel and leave out most
    // of what did not change between them: bands of rows, and in each the runs of
    // changed columns. Drawing each of them gives what drawing the whole region gives.
    const std::vector<Region>& changed_parts() const { return parts_; }
    bool has_picture() const { return have_picture_; }
    const std::array<Rgb6, kColours>& colours() const { return colours_; }

    // Scales `region` of the kept picture into `target` (32-bit pixels, `pitch` bytes a row,
    // the size given to fit), each colour index shown as `mapped`; returns the rectangle of
    // target pixels written, empty when scaling down left the change between samples.
    Rect draw(Region region, const std::array<std::uint32_t, kColours>& mapped, std::uint32_t* target, int pitch);

private:
    // The real pixels (first, last) along an axis whose taps read source pixels from..to.
    struct Reach {
        std::vector<int> first,
            last;  // by source pixel: the first real pixel reading it or a later one, the last reading it or an earlier one
        std::pair<int, int> of(int from, int to) const
        {
            return {first[static_cast<std::size_t>(from)], last[static_cast<std::size_t>(to)]};
        }
    };
    static Reach reach_of(const std::vector<Tap>& taps, int source);
    void scale_row(int y, int left, int right, const std::array<std::uint32_t, kColours>& mapped, std::uint32_t* out) const;
    void find_parts(std::uint8_t* kept, const std::uint8_t* after, Region& changed);

    bool integer_scaling_;
    bool have_picture_ = false;
    // The kept picture, and a word's slack after it for reading the last row eight pixels at a time.
    std::vector<std::uint8_t> pixels_ = std::vector<std::uint8_t>(kScreenWidth * kScreenHeight + 8);
    std::array<Rgb6, kColours> colours_{};
    std::vector<Region> parts_;
    Rect place_;
    std::vector<Tap> columns_, rows_;
    Reach column_reach_, row_reach_;
    // By real column the first source column its taps read. By source column s, the one real
    // column that mixes s with s + 1 (a spare column past the picture's width for none) and
    // the weight of s + 1 in it.
    std::vector<std::uint16_t> column_first_, edge_column_, edge_weight_;
    // Scaled up, by source column the first real column showing it first, and how many
    // stores of four pixels cover the longest run of such columns (0 when scaled down).
    std::vector<std::uint16_t> run_start_;
    int run_stores_ = 0;
    using Four = std::array<std::uint32_t, 4>;
    using Fours = std::array<Four, kColours>;
    alignas(16) Fours fours_{};  // each colour four times, for those stores
    // Two emulated rows scaled to the picture's width, the spare column, and room for the
    // last run's stores past it.
    std::array<std::vector<std::uint32_t>, 2> across_;
};

}  // namespace pc::window
