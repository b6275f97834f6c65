#include "scaler.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cmath>
#include <cstring>

namespace pc::window {

namespace {

// Eight pixels are read as one little-endian word: the first pixel in the lowest byte.
static_assert(std::endian::native == std::endian::little);

// Changes are looked for in bands of this many rows, in pieces of 16 pixels; two runs of
// changed pieces in a band are one part when no more than kJoinPieces pieces lie between
// them (each part costs the window system a request of its own).
constexpr int kBandRows = 8;
constexpr int kPiece = 16;
constexpr int kPieces = kScreenWidth / kPiece;
constexpr int kJoinPieces = 1;
static_assert(kScreenWidth % kPiece == 0 && kPieces <= 64 && kBandRows <= 8);

// Mixes two 8-bit-per-channel pixels, `weight` out of 256 of the second: each byte becomes
// (a * (256 - weight) + b * weight) / 256, rounded down. The same mix of a pixel with itself
// is that pixel.
inline std::uint32_t blend(std::uint32_t a, std::uint32_t b, unsigned weight)
{
    const unsigned keep = 256 - weight;
    const std::uint32_t rb = (((a & 0x00FF00FFu) * keep + (b & 0x00FF00FFu) * weight) >> 8) & 0x00FF00FFu;
    const std::uint32_t ag = (((a >> 8) & 0x00FF00FFu) * keep + ((b >> 8) & 0x00FF00FFu) * weight) & 0xFF00FF00u;
    return rb | ag;
}

// A whole row of blend(a[i], b[i], weight), byte by byte in 16-bit arithmetic (the sum is at
// most 255 * 256), sixteen bytes at a time in the compiler's portable vectors.
void blend_row(const std::uint32_t* a, const std::uint32_t* b, unsigned weight, std::uint32_t* out, std::size_t pixels)
{
    using Bytes = std::uint8_t __attribute__((vector_size(16)));
    using Wide = std::uint16_t __attribute__((vector_size(32)));
    const auto* pa = reinterpret_cast<const std::uint8_t*>(a);
    const auto* pb = reinterpret_cast<const std::uint8_t*>(b);
    auto* po = reinterpret_cast<std::uint8_t*>(out);
    const auto keep = static_cast<std::uint16_t>(256 - weight), second = static_cast<std::uint16_t>(weight);
    const std::size_t bytes = pixels * 4;
    std::size_t i = 0;
    for (; i + 16 <= bytes; i += 16) {
        Bytes va, vb;
        std::memcpy(&va, pa + i, 16);
        std::memcpy(&vb, pb + i, 16);
        const Wide mixed = (__builtin_convertvector(va, Wide) * keep + __builtin_convertvector(vb, Wide) * second) >> 8;
        const Bytes vo = __builtin_convertvector(mixed, Bytes);
        std::memcpy(po + i, &vo, 16);
    }
    for (; i < bytes; ++i) po[i] = static_cast<std::uint8_t>(static_cast<std::uint16_t>(pa[i] * keep + pb[i] * second) >> 8);
}

// Of the pixels source[from..to), as bits from the lowest, those that differ from the next
// pixel (to - from at most 64; source[to] is read).
std::uint64_t edges(const std::uint8_t* source, int from, int to)
{
    constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full, kHigh = 0x8080808080808080ull;
    std::uint64_t found = 0;
    for (int s = from, bit = 0; s < to; s += 8, bit += 8) {
        std::uint64_t here, next;
        std::memcpy(&here, source + s, 8);
        std::memcpy(&next, source + s + 1, 8);
        const std::uint64_t differ = here ^ next;
        const std::uint64_t nonzero = (((differ & kLow7) + kLow7) | differ) & kHigh;  // a byte's top bit: it differs
        found |= ((nonzero >> 7) * 0x0102040810204080ull) >> 56 << bit;  // the eight top bits packed
    }
    const int count = to - from;
    return count >= 64 ? found : found & ((std::uint64_t{1} << count) - 1);
}

}  // namespace

// Where the picture goes in a surface of w x h pixels, centred.
Rect picture_place(int w, int h, bool integer_scaling)
{
    Rect r;
    if (integer_scaling) {
        // Each emulated pixel becomes kx x ky real pixels: of the blocks that fit, the one
        // whose picture is nearest the 4:3 shape, and of two as near, the larger.
        const double ideal =
            static_cast<double>(kScreenWidth) * kAspectHeight / (static_cast<double>(kScreenHeight) * kAspectWidth);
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

// By source pixel, the first real pixel whose taps read it or a later one, and the last
// whose taps read it or an earlier one (taps move one way along the axis).
Scaler::Reach Scaler::reach_of(const std::vector<Tap>& taps, int source)
{
    const int n = static_cast<int>(taps.size());
    Reach r{std::vector<int>(static_cast<std::size_t>(source)), std::vector<int>(static_cast<std::size_t>(source))};
    for (int s = 0, i = 0; s < source; ++s) {
        while (i < n && taps[static_cast<std::size_t>(i)].second < s) ++i;
        r.first[static_cast<std::size_t>(s)] = i;
    }
    for (int s = source - 1, i = n - 1; s >= 0; --s) {
        while (i >= 0 && taps[static_cast<std::size_t>(i)].first > s) --i;
        r.last[static_cast<std::size_t>(s)] = i;
    }
    return r;
}

void Scaler::fit(int w, int h)
{
    place_ = picture_place(w, h, integer_scaling_);
    columns_ = sharp_taps(kScreenWidth, place_.w);
    rows_ = sharp_taps(kScreenHeight, place_.h);
    column_reach_ = reach_of(columns_, kScreenWidth);
    row_reach_ = reach_of(rows_, kScreenHeight);
    column_first_.clear();
    edge_column_.assign(kScreenWidth, static_cast<std::uint16_t>(place_.w));
    edge_weight_.assign(kScreenWidth, 0);
    for (std::size_t x = 0; x < columns_.size(); ++x) {
        const Tap& t = columns_[x];
        column_first_.push_back(static_cast<std::uint16_t>(t.first));
        if (t.weight == 0) continue;
        // A real column's sample moves a source pixel or more from the one before, so no two
        // mix the same two pixels.
        assert(t.second == t.first + 1 && edge_column_[static_cast<std::size_t>(t.first)] == place_.w);
        edge_column_[static_cast<std::size_t>(t.first)] = static_cast<std::uint16_t>(x);
        edge_weight_[static_cast<std::size_t>(t.first)] = static_cast<std::uint16_t>(t.weight);
    }
    // Scaled up, every source column is shown first by a run of one or more real columns.
    run_start_.clear();
    run_stores_ = 0;
    if (place_.w >= kScreenWidth) {
        run_start_.assign(kScreenWidth, 0);
        int longest = 0;
        for (std::size_t x = 0, start = 0; x < column_first_.size(); ++x) {
            if (x == 0 || column_first_[x] != column_first_[x - 1]) {
                assert(x == 0 ? column_first_[x] == 0 : column_first_[x] == column_first_[x - 1] + 1);
                start = x;
            }
            run_start_[column_first_[x]] = static_cast<std::uint16_t>(start);
            longest = std::max(longest, static_cast<int>(x - start) + 1);
        }
        run_stores_ = (longest + 3) / 4;
    }
    for (auto& row : across_) row.assign(static_cast<std::size_t>(place_.w) + 1 + 4 * static_cast<std::size_t>(run_stores_), 0);
}

Region Scaler::take(const Picture& picture)
{
    const bool same_colours = std::equal(colours_.begin(), colours_.end(), picture.colours);
    Region changed = kWholeScreen;
    parts_.clear();
    if (have_picture_ && same_colours) {
        find_parts(pixels_.data(), picture.pixels, changed);
    } else {
        std::copy_n(picture.pixels, kScreenWidth * kScreenHeight, pixels_.begin());
        parts_.push_back(kWholeScreen);
    }
    std::copy_n(picture.colours, kColours, colours_.begin());
    have_picture_ = true;
    return changed;
}

// Compares the kept picture with the new one band by band, copying the rows that changed,
// and notes the parts and the whole region that changed.
void Scaler::find_parts(std::uint8_t* kept, const std::uint8_t* after, Region& changed)
{
    changed = Region{kScreenHeight, -1, kScreenWidth, -1};
    // The two words of piece p of a row, and where they differ.
    struct Piece {
        std::uint64_t low, high;
    };
    auto differ = [](const std::uint8_t* a, const std::uint8_t* b, int p) {
        std::uint64_t words[4];
        std::memcpy(&words[0], a + p * kPiece, 16);
        std::memcpy(&words[2], b + p * kPiece, 16);
        return Piece{words[0] ^ words[2], words[1] ^ words[3]};
    };
    for (int band = 0; band < kScreenHeight; band += kBandRows) {
        std::uint64_t pieces = 0;  // bit p: piece p changed in a row of the band
        std::array<std::uint8_t, kPieces> from, to;  // of a changed piece: its first and last changed pixel
        std::array<std::uint8_t, kPieces> rows{};  // of a piece: bit r, it changed in row band + r
        from.fill(kPiece);
        to.fill(0);
        int top = -1, bottom = -1;
        for (int y = band; y < std::min(band + kBandRows, kScreenHeight); ++y) {
            std::uint8_t* a = kept + static_cast<std::size_t>(y) * kScreenWidth;
            const std::uint8_t* b = after + static_cast<std::size_t>(y) * kScreenWidth;
            if (std::memcmp(a, b, kScreenWidth) == 0) continue;
            if (top < 0) top = y;
            bottom = y;
            std::uint64_t row = 0;  // without a branch for each piece: most rows change in few places
            for (int p = 0; p < kPieces; ++p) {
                const Piece d = differ(a, b, p);
                row |= static_cast<std::uint64_t>((d.low | d.high) != 0) << p;
            }
            pieces |= row;
            for (; row; row &= row - 1) {
                const int p = std::countr_zero(row);
                const Piece d = differ(a, b, p);
                const int first = d.low ? std::countr_zero(d.low) / 8 : 8 + std::countr_zero(d.high) / 8;
                const int last = d.high ? 15 - std::countl_zero(d.high) / 8 : 7 - std::countl_zero(d.low) / 8;
                from[p] = static_cast<std::uint8_t>(std::min<int>(from[p], first));
                to[p] = static_cast<std::uint8_t>(std::max<int>(to[p], last));
                rows[p] = static_cast<std::uint8_t>(rows[p] | 1u << (y - band));
                std::memcpy(a + p * kPiece, b + p * kPiece, kPiece);
            }
        }
        if (top < 0) continue;
        changed.top = std::min(changed.top, top);
        changed.bottom = bottom;
        while (pieces) {
            const int first = std::countr_zero(pieces);
            int last = first;
            unsigned part_rows = rows[static_cast<std::size_t>(first)];
            // The run, and the runs after it that are no further than kJoinPieces away.
            for (std::uint64_t rest = pieces >> first; rest;) {
                const int run = std::countr_one(rest);
                last += run - 1;
                rest >>= run;
                if (!rest) break;
                const int gap = std::countr_zero(rest);
                if (gap > kJoinPieces) break;
                rest >>= gap;
                last += gap + 1;
            }
            for (int p = first + 1; p <= last; ++p) part_rows |= rows[static_cast<std::size_t>(p)];
            // Only the rows of the band in which the part's own pieces changed.
            const Region part{band + std::countr_zero(part_rows), band + 31 - std::countl_zero(part_rows),
                              first * kPiece + from[static_cast<std::size_t>(first)],
                              last * kPiece + to[static_cast<std::size_t>(last)]};
            parts_.push_back(part);
            changed.left = std::min(changed.left, part.left);
            changed.right = std::max(changed.right, part.right);
            pieces &= last + 1 >= 64 ? 0 : ~std::uint64_t{0} << (last + 1);
        }
    }
}

// Emulated row y scaled across into the real columns left..right of `out` (indexed by real
// column, with the spare one after the picture's width). Every real column first shows the
// first pixel its taps read; only where two neighbouring pixels differ is the one real
// column that mixes them mixed. No branch depends on the picture but for its edges, which
// are few: a toy's short runs would make a run-by-run scaling guess wrong at most of them.
void Scaler::scale_row(int y, int left, int right, const std::array<std::uint32_t, kColours>& mapped, std::uint32_t* out) const
{
    const std::uint8_t* source = &pixels_[static_cast<std::size_t>(y) * kScreenWidth];
    const int from = column_first_[static_cast<std::size_t>(left)];
    if (run_stores_ == 0) {
        for (int x = left; x <= right; ++x) out[x] = mapped[source[column_first_[static_cast<std::size_t>(x)]] & 15];
    } else {
        // Scaled up, each source pixel's run of columns at once, in stores of four that may
        // run past it: the next run's stores write over the excess (and the last's go into
        // the room after the spare column).
        const int last = column_first_[static_cast<std::size_t>(right)];
        const std::uint16_t* starts = run_start_.data();
        const Fours& fours = fours_;
        if (const int stores = run_stores_; stores == 1) {
            for (int s = from; s <= last; ++s) std::memcpy(out + starts[s], &fours[source[s] & 15], sizeof(Four));
        } else {
            for (int s = from; s <= last; ++s)
                for (int k = 0; k < stores; ++k) std::memcpy(out + starts[s] + 4 * k, &fours[source[s] & 15], sizeof(Four));
        }
    }
    // The pixels whose edge with the next is mixed by a column of left..right.
    const int to = columns_[static_cast<std::size_t>(right)].second;
    for (int start = from; start < to; start += 64) {
        for (std::uint64_t found = edges(source, start, std::min(to, start + 64)); found; found &= found - 1) {
            const auto s = static_cast<std::size_t>(start + std::countr_zero(found));
            out[edge_column_[s]] = blend(mapped[source[s] & 15], mapped[source[s + 1] & 15], edge_weight_[s]);
        }
    }
}

Rect Scaler::draw(Region region, const std::array<std::uint32_t, kColours>& mapped, std::uint32_t* target, int pitch)
{
    if (region.empty() || columns_.empty() || rows_.empty()) return {};
    assert(region.left >= 0 && region.right < kScreenWidth && region.top >= 0 && region.bottom < kScreenHeight);
    const auto [left, right] = column_reach_.of(region.left, region.right);
    const auto [top, bottom] = row_reach_.of(region.top, region.bottom);
    if (left > right || top > bottom) return {};  // scaled down, the change fell between samples

    for (std::size_t i = 0; i < kColours; ++i) fours_[i].fill(mapped[i]);
    // Real rows read emulated rows in order, one or two each: the last two scaled across are
    // kept, so each is scaled once and stays in the cache while its real rows are written.
    int kept[2] = {-1, -1};
    const int first = left, last = right;  // a lambda may not capture the bindings themselves
    auto scaled = [&](int y, int in_use) {  // the buffer holding row y, scaled into one not in use
        if (kept[0] == y || kept[1] == y) return kept[0] == y ? 0 : 1;
        int k = kept[0] <= kept[1] ? 0 : 1;
        if (k == in_use) k ^= 1;
        kept[k] = y;
        scale_row(y, first, last, mapped, across_[static_cast<std::size_t>(k)].data());
        return k;
    };
    const std::size_t width = static_cast<std::size_t>(right - left + 1);
    for (int y = top; y <= bottom; ++y) {
        const Tap& t = rows_[static_cast<std::size_t>(y)];
        auto* line = reinterpret_cast<std::uint8_t*>(target) + static_cast<std::ptrdiff_t>(place_.y + y) * pitch;
        std::uint32_t* out = reinterpret_cast<std::uint32_t*>(line) + place_.x + left;
        const int a = scaled(t.first, -1);
        const std::uint32_t* first = &across_[static_cast<std::size_t>(a)][static_cast<std::size_t>(left)];
        if (t.weight == 0) {
            std::memcpy(out, first, width * sizeof(std::uint32_t));
        } else {
            const int b = scaled(t.second, a);
            blend_row(first, &across_[static_cast<std::size_t>(b)][static_cast<std::size_t>(left)], t.weight, out, width);
        }
    }
    return Rect{place_.x + left, place_.y + top, right - left + 1, bottom - top + 1};
}

}  // namespace pc::window
