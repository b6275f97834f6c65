#include "draha.h"

#include <algorithm>
#include <cmath>

#include "graphics_calls.h"

namespace {

// Sample k lies at path length t = k / 2. Its offset is stored as floats, so the last
// sample a walk can reach is the one at t = 2^23: from there on t + 0.5 rounds back to t.
constexpr std::int64_t kMostSamples = (std::int64_t{1} << 24) + 1;

struct Walk {
    bodvektor teleso;
    float v;  // speed

    float offset(std::int64_t k, float slozka) const
    {
        const float t = static_cast<float>(k) * 0.5f;
        return static_cast<float>(static_cast<double>(t) / static_cast<double>(v) * static_cast<double>(slozka));
    }
    // Where sample k reads its pixel: the start plus the offset, before rounding to float.
    double read_x(std::int64_t k) const { return static_cast<double>(teleso.x) + offset(k, teleso.vx); }
    double read_y(std::int64_t k) const { return static_cast<double>(teleso.y) + offset(k, teleso.vy); }
    bod point(std::int64_t k) const { return bod{static_cast<float>(read_x(k)), static_cast<float>(read_y(k))}; }
};

// The number of path lengths k / 2 below v + vzd that a walk reaches.
std::int64_t sample_count(float v, float vzd)
{
    const double limit = static_cast<double>(v) + static_cast<double>(vzd);
    if (!(limit > 0.0)) return 0;
    if (limit > 8388608.0) return kMostSamples;
    return static_cast<std::int64_t>(std::ceil(2.0 * limit));
}

struct Range {
    std::int64_t first, last;  // empty when first > last
};

// Where a test that changes its answer at most once over samples 0 .. count - 1 holds,
// given its answers at the first and the last sample.
template <class Test>
Range where_holds(std::int64_t count, bool at_start, bool at_end, Test holds)
{
    if (at_start == at_end) return at_start ? Range{0, count - 1} : Range{1, 0};
    std::int64_t yes = at_start ? 0 : count - 1, no = at_start ? count - 1 : 0;
    while (yes - no > 1 || no - yes > 1) {
        const std::int64_t mid = no + (yes - no) / 2;
        (holds(mid) ? yes : no) = mid;
    }
    return at_start ? Range{0, yes} : Range{yes, count - 1};
}

Range intersect(Range a, Range b) { return Range{std::max(a.first, b.first), std::min(a.last, b.last)}; }

// The samples whose pixel is on the screen. Each read coordinate moves one way only as the
// path grows, so each bound of the screen holds on one unbroken run of samples.
Range on_screen(const Walk& walk, std::int64_t count)
{
    // The reads at both ends, once for the two bounds of each axis.
    const double x0 = walk.read_x(0), x1 = walk.read_x(count - 1), y0 = walk.read_y(0), y1 = walk.read_y(count - 1);
    Range r{0, count - 1};
    r = intersect(r, where_holds(count, x0 > -1.0, x1 > -1.0, [&](std::int64_t k) { return walk.read_x(k) > -1.0; }));
    r = intersect(r, where_holds(count, x0 < pc::kScreenWidth, x1 < pc::kScreenWidth,
                                 [&](std::int64_t k) { return walk.read_x(k) < pc::kScreenWidth; }));
    r = intersect(r, where_holds(count, y0 > -1.0, y1 > -1.0, [&](std::int64_t k) { return walk.read_y(k) > -1.0; }));
    r = intersect(r, where_holds(count, y0 < pc::kScreenHeight, y1 < pc::kScreenHeight,
                                 [&](std::int64_t k) { return walk.read_y(k) < pc::kScreenHeight; }));
    return r;
}

}  // namespace

bod draha(bodvektor teleso, std::uint8_t odraz, float vzd)
{
    const float v = static_cast<float>(std::sqrt(static_cast<double>(teleso.vx) * teleso.vx +
                                                 static_cast<double>(teleso.vy) * teleso.vy));
    const std::int64_t count = v > 0.0f && odraz != 0 ? sample_count(v, vzd) : 0;
    if (count == 0) return bod{teleso.x, teleso.y};
    const Walk walk{teleso, v};
    // Samples off the screen read colour 0, which never stops a walk for a colour other
    // than 0: only the samples on the screen are read.
    const Range seen = on_screen(walk, count);
    std::int64_t k = seen.first;
    // Four samples' reads at a time, each lane of the compiler's portable vectors doing what
    // Walk::offset and read_x/read_y do (the same IEEE operations in the same order, nothing
    // fused). The path length k / 2 is exact in a double as in a float (k is at most 2^24).
    // On the screen a read lies in (-1, 640) x (-1, 350), where pixel_of is the truncation.
    using Doubles = double __attribute__((vector_size(32)));
    using Floats = float __attribute__((vector_size(16)));
    using Ints = std::int32_t __attribute__((vector_size(16)));
    const Doubles speed = Doubles{} + static_cast<double>(v), vx = Doubles{} + static_cast<double>(teleso.vx),
                  vy = Doubles{} + static_cast<double>(teleso.vy), x = Doubles{} + static_cast<double>(teleso.x),
                  y = Doubles{} + static_cast<double>(teleso.y);
    // Sixteen reads are worked out before any is read, so that the vectors stay in their
    // registers while the reads are made.
    constexpr int kBatch = 16;
    // The path lengths of four samples, stepped on by two (whole and half numbers far below
    // 2^52: every step exact).
    Doubles t = Doubles{0.0, 0.5, 1.0, 1.5} + static_cast<double>(k) * 0.5;
    for (; k + kBatch - 1 <= seen.last; k += kBatch) {
        Ints px[kBatch / 4], py[kBatch / 4];
        for (int n = 0; n < kBatch / 4; ++n, t += 2.0) {
            const Doubles along = t / speed;
            px[n] = __builtin_convertvector(x + __builtin_convertvector(__builtin_convertvector(along * vx, Floats), Doubles), Ints);
            py[n] = __builtin_convertvector(y + __builtin_convertvector(__builtin_convertvector(along * vy, Floats), Doubles), Ints);
        }
        for (int n = 0; n < kBatch; ++n)
            if ((getpixel(px[n / 4][n % 4], py[n / 4][n % 4]) & 0xFF) == odraz) return walk.point(k + n);
    }
    for (; k <= seen.last; ++k) {
        const unsigned barva = getpixel(pixel_of(walk.read_x(k)), pixel_of(walk.read_y(k))) & 0xFF;
        if (barva == odraz) return walk.point(k);
    }
    return walk.point(count - 1);
}

vektor odrzvekt(bod /*c*/, vektor w, vektor v)
{
    // A vertical chord: the mirror image directly. No chord at all: straight back.
    if (w.x == 0.0f) return w.y == 0.0f ? vektor{-v.x, -v.y} : vektor{-v.x, v.y};
    const float n = static_cast<float>(
        (static_cast<double>(v.x) * w.y - static_cast<double>(v.y) * w.x) /
        (static_cast<double>(w.x) * w.x + static_cast<double>(w.y) * w.y));
    const float k = static_cast<float>((static_cast<double>(n) * w.y - v.x) / w.x);
    const vektor pom{static_cast<float>(static_cast<double>(v.x) - 2.0 * n * w.y),
                     static_cast<float>(static_cast<double>(n) * w.x - static_cast<double>(k) * w.y)};
    // A chord so steep that k overflows, or one with no finite direction, sends the
    // particle straight back rather than letting an infinite velocity through.
    if (!std::isfinite(pom.x) || !std::isfinite(pom.y)) return vektor{-v.x, -v.y};
    return pom;
}
