#include "scaler.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace pc::window {

namespace {

// Mixes two 8-bit-per-channel pixels, `weight` out of 256 of the second.
inline std::uint32_t blend(std::uint32_t a, std::uint32_t b, unsigned weight)
{
    const unsigned keep = 256 - weight;
    const std::uint32_t rb = (((a & 0x00FF00FFu) * keep + (b & 0x00FF00FFu) * weight) >> 8) & 0x00FF00FFu;
    const std::uint32_t ag = (((a >> 8) & 0x00FF00FFu) * keep + ((b >> 8) & 0x00FF00FFu) * weight) & 0xFF00FF00u;
    return rb | ag;
}

// The real pixels (first, last) along an axis whose taps read source pixels from..to.
std::pair<int, int> touched(const std::vector<Tap>& taps, int from, int to)
{
    int first = 0, last = static_cast<int>(taps.size()) - 1;
    while (first <= last && taps[first].second < from) ++first;
    while (last >= first && taps[last].first > to) --last;
    return {first, last};
}

}  // namespace

// Where the picture goes in a surface of w x h pixels, centred.
Rect picture_place(int w, int h, bool integer_scaling)
{
    Rect r;
    if (integer_scaling) {
        // Each emulated pixel becomes kx x ky real pixels: of the blocks that fit, the one
        // whose picture is nearest the 4:3 shape, and of two as near, the larger.
        const double ideal = static_cast<double>(kScreenWidth) * kAspectHeight / (static_cast<double>(kScreenHeight) * kAspectWidth);
        double best_error = 0;
        for (int kx = 1; kx * kScreenWidth <= w; ++kx) {
            const int ky = std::min(static_cast<int>(std::lround(kx * ideal)), h / kScreenHeight);
            if (ky < 1) break;
            const double error = std::abs(std::log(static_cast<double>(ky) / (kx * ideal)));
            if (r.w == 0 || error <= best_error + 1e-12) {
                best_error = error;
                r.w = kx * kScreenWidth;
                r.h = ky * kScreenHeight;
            }
        }
    }
    if (r.w == 0) {  // smooth scaling, or a window too small for a whole multiple
        if (static_cast<long>(w) * kAspectHeight > static_cast<long>(h) * kAspectWidth) {
            r.h = h;
            r.w = static_cast<int>(std::lround(static_cast<double>(h) * kAspectWidth / kAspectHeight));
        } else {
            r.w = w;
            r.h = static_cast<int>(std::lround(static_cast<double>(w) * kAspectHeight / kAspectWidth));
        }
    }
    r.w = std::clamp(r.w, 1, std::max(1, w));
    r.h = std::clamp(r.h, 1, std::max(1, h));
    r.x = (w - r.w) / 2;
    r.y = (h - r.h) / 2;
    return r;
}

// Repeat each source pixel k times (k the smallest whole number that reaches `dest`),
// then sample that linearly at the centres of the `dest` pixels.
std::vector<Tap> sharp_taps(int source, int dest)
{
    const int k = std::max(1, (dest + source - 1) / source);
    const int repeated = source * k;
    std::vector<Tap> taps(static_cast<std::size_t>(dest));
    for (int d = 0; d < dest; ++d) {
        const double u = std::clamp((d + 0.5) * repeated / dest - 0.5, 0.0, repeated - 1.0);
        const int i = static_cast<int>(u);
        const int first = i / k;
        const int second = std::min(i + 1, repeated - 1) / k;
        const auto weight = static_cast<unsigned>(std::lround((u - i) * 256));
        taps[d] = second == first || weight == 0 ? Tap{first, first, 0} : Tap{first, second, weight};
    }
    return taps;
}

// The window position of the pointer, in surface pixels, as an emulated coordinate.
int to_screen(double position, int start, int length, int screen)
{
    const int v = static_cast<int>(std::floor((position - start) * screen / length));
    return std::clamp(v, 0, screen - 1);
}

// Where two pictures of the same palette differ.
Region changed_region(const std::uint8_t* before, const std::uint8_t* after)
{
    Region r{kScreenHeight, -1, kScreenWidth, -1};
    for (int y = 0; y < kScreenHeight; ++y) {
        const std::uint8_t* a = before + y * kScreenWidth;
        const std::uint8_t* b = after + y * kScreenWidth;
        if (std::memcmp(a, b, kScreenWidth) == 0) continue;
        r.top = std::min(r.top, y);
        r.bottom = y;
        int left = 0, right = kScreenWidth - 1;
        while (a[left] == b[left]) ++left;
        while (a[right] == b[right]) --right;
        r.left = std::min(r.left, left);
        r.right = std::max(r.right, right);
    }
    return r;
}

void Scaler::fit(int w, int h)
{
    place_ = picture_place(w, h, integer_scaling_);
    columns_ = sharp_taps(kScreenWidth, place_.w);
    rows_ = sharp_taps(kScreenHeight, place_.h);
    wide_rows_.assign(static_cast<std::size_t>(place_.w) * kScreenHeight, 0);
}

Region Scaler::take(const Picture& picture)
{
    const bool same_colours = std::equal(colours_.begin(), colours_.end(), picture.colours);
    const Region changed = have_picture_ && same_colours ? changed_region(pixels_.data(), picture.pixels) : kWholeScreen;
    std::copy_n(picture.pixels, pixels_.size(), pixels_.begin());
    std::copy_n(picture.colours, kColours, colours_.begin());
    have_picture_ = true;
    return changed;
}

// The emulated rows of `region` scaled across, into the real columns left..right.
void Scaler::scale_rows(Region region, int left, int right, const std::array<std::uint32_t, kColours>& mapped)
{
    for (int y = region.top; y <= region.bottom; ++y) {
        const std::uint8_t* source = &pixels_[static_cast<std::size_t>(y) * kScreenWidth];
        std::uint32_t* out = &wide_rows_[static_cast<std::size_t>(y) * place_.w];
        for (int x = left; x <= right; ++x) {
            const Tap& t = columns_[static_cast<std::size_t>(x)];
            const std::uint32_t a = mapped[source[t.first] & 15];
            const std::uint32_t b = mapped[source[t.second] & 15];
            out[x] = a == b ? a : blend(a, b, t.weight);
        }
    }
}

Rect Scaler::draw(Region region, const std::array<std::uint32_t, kColours>& mapped, std::uint32_t* target, int pitch)
{
    if (region.empty() || columns_.empty() || rows_.empty()) return {};
    const auto [left, right] = touched(columns_, region.left, region.right);
    const auto [top, bottom] = touched(rows_, region.top, region.bottom);
    if (left > right || top > bottom) return {};  // scaled down, the change fell between samples
    // A real row may blend the emulated row just outside the region: scale that one too.
    scale_rows(Region{rows_[top].first, rows_[bottom].second, 0, 0}, left, right, mapped);

    const std::size_t width = static_cast<std::size_t>(right - left + 1);
    for (int y = top; y <= bottom; ++y) {
        const Tap& t = rows_[static_cast<std::size_t>(y)];
        auto* line = reinterpret_cast<std::uint8_t*>(target) + static_cast<std::ptrdiff_t>(place_.y + y) * pitch;
        std::uint32_t* out = reinterpret_cast<std::uint32_t*>(line) + place_.x + left;
        const std::uint32_t* a = &wide_rows_[static_cast<std::size_t>(t.first) * place_.w + left];
        const std::uint32_t* b = &wide_rows_[static_cast<std::size_t>(t.second) * place_.w + left];
        if (t.weight == 0) {
            std::memcpy(out, a, width * sizeof(std::uint32_t));
        } else {
            for (std::size_t x = 0; x < width; ++x) out[x] = a[x] == b[x] ? a[x] : blend(a[x], b[x], t.weight);
        }
    }
    return Rect{place_.x + left, place_.y + top, right - left + 1, bottom - top + 1};
}

}  // namespace pc::window
