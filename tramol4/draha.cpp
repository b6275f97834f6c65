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

// Where a test that changes its answer at most once over samples 0 .. count - 1 holds.
template <class Test>
Range where_holds(std::int64_t count, Test holds)
{
    const bool at_start = holds(0), at_end = holds(count - 1);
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
    Range r{0, count - 1};
    r = intersect(r, where_holds(count, [&](std::int64_t k) { return walk.read_x(k) > -1.0; }));
    r = intersect(r, where_holds(count, [&](std::int64_t k) { return walk.read_x(k) < pc::kScreenWidth; }));
    r = intersect(r, where_holds(count, [&](std::int64_t k) { return walk.read_y(k) > -1.0; }));
    r = intersect(r, where_holds(count, [&](std::int64_t k) { return walk.read_y(k) < pc::kScreenHeight; }));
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
    for (std::int64_t k = seen.first; k <= seen.last; ++k) {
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
