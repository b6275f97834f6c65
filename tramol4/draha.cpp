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
// given its answers at the first and the last sample. The change is looked for first about
// `guess()` (a sample number worked out from the walk's direction, any value will do; asked
// for only when the answer changes), then by halves between the nearest samples known to
// answer each way.
template <class Guess, class Test>
Range where_holds(std::int64_t count, bool at_start, bool at_end, Guess guess_of, Test holds)
{
    if (at_start == at_end) return at_start ? Range{0, count - 1} : Range{1, 0};
    std::int64_t before = 0, after = count - 1;  // the start's answer at `before`, the end's at `after`
    const double guess = guess_of();
    const std::int64_t from =
        guess > 0.0 && guess < static_cast<double>(count - 1) ? static_cast<std::int64_t>(guess) : count / 2;
    if (from > before && from < after) {
        // Outwards from the guess, one sample, then two, four ... until the answer changes.
        const bool ahead = holds(from) == at_start;
        (ahead ? before : after) = from;
        for (std::int64_t step = 1; after - before > 1; step *= 2) {
            const std::int64_t next = ahead ? std::min(from + step, after - 1) : std::max(from - step, before + 1);
            const bool start_answer = holds(next) == at_start;
            (start_answer ? before : after) = next;
            if (start_answer != ahead) break;
        }
    }
    while (after - before > 1) {
        const std::int64_t mid = before + (after - before) / 2;
        (holds(mid) == at_start ? before : after) = mid;
    }
    return at_start ? Range{0, before} : Range{after, count - 1};
}

Range intersect(Range a, Range b) { return Range{std::max(a.first, b.first), std::min(a.last, b.last)}; }

// The samples whose pixel is on the screen. Each read coordinate moves one way only as the
// path grows, so each bound of the screen holds on one unbroken run of samples.
Range on_screen(const Walk& walk, std::int64_t count)
{
    // The reads at both ends, once for the two bounds of each axis.
    const double x0 = walk.read_x(0), x1 = walk.read_x(count - 1), y0 = walk.read_y(0), y1 = walk.read_y(count - 1);
    // Where a read crosses `bound`, about: the path length 2 v (bound - start) / velocity
    // (none along an axis the walk does not move on).
    const double speed2 = 2.0 * static_cast<double>(walk.v);
    const auto crossing = [&](double bound, float start, float velocity) {
        return [=] {
            return velocity != 0.0f ? speed2 * (bound - static_cast<double>(start)) / static_cast<double>(velocity) : -1.0;
        };
    };
    const bodvektor& p = walk.teleso;
    Range r{0, count - 1};
    r = intersect(r, where_holds(count, x0 > -1.0, x1 > -1.0, crossing(-1.0, p.x, p.vx), [&](std::int64_t k) {
                      return walk.read_x(k) > -1.0;
                  }));
    r = intersect(r,
                  where_holds(count, x0 < pc::kScreenWidth, x1 < pc::kScreenWidth, crossing(pc::kScreenWidth, p.x, p.vx),
                              [&](std::int64_t k) { return walk.read_x(k) < pc::kScreenWidth; }));
    r = intersect(r, where_holds(count, y0 > -1.0, y1 > -1.0, crossing(-1.0, p.y, p.vy), [&](std::int64_t k) {
                      return walk.read_y(k) > -1.0;
                  }));
    r = intersect(r,
                  where_holds(count, y0 < pc::kScreenHeight, y1 < pc::kScreenHeight, crossing(pc::kScreenHeight, p.y, p.vy),
                              [&](std::int64_t k) { return walk.read_y(k) < pc::kScreenHeight; }));
    return r;
}

// The first sample of seen.first .. seen.last whose pixel on `page` has colour `odraz`, or
// seen.last + 1. Each lane of the compiler's portable vectors does what Walk::offset and
// read_x/read_y do (the same IEEE operations in the same order, nothing fused); the path
// length k / 2 is exact in a double as in a float (k is at most 2^24). On the screen a read
// lies in (-1, 640) x (-1, 350), where the pixel is the truncation, so each read is the
// page's byte at row * 640 + column without a check. Two lanes: the width of every x86-64
// processor's vectors, where the conversions to float and back need no shuffling (four
// lanes in AVX measured slower).
std::int64_t first_hit(const Walk& walk, Range seen, const std::uint8_t* page, std::uint8_t odraz)
{
    using Doubles = double __attribute__((vector_size(16)));
    using Floats = float __attribute__((vector_size(8)));
    using Ints = std::int32_t __attribute__((vector_size(8)));
    const Doubles speed = Doubles{} + static_cast<double>(walk.v), vx = Doubles{} + static_cast<double>(walk.teleso.vx),
                  vy = Doubles{} + static_cast<double>(walk.teleso.vy), x = Doubles{} + static_cast<double>(walk.teleso.x),
                  y = Doubles{} + static_cast<double>(walk.teleso.y);
    // Where the pixels of the samples at path lengths t lie on the page.
    const auto locate = [&](Doubles t) {
        const Doubles along = t / speed;
        const Ints px =
            __builtin_convertvector(x + __builtin_convertvector(__builtin_convertvector(along * vx, Floats), Doubles), Ints);
        const Ints py =
            __builtin_convertvector(y + __builtin_convertvector(__builtin_convertvector(along * vy, Floats), Doubles), Ints);
        static_assert(pc::kScreenWidth == 512 + 128);
        return (py << 9) + (py << 7) + px;  // py * 640, in shifts that every x86-64 processor has for vectors
    };
    std::int64_t k = seen.first;
    // The path lengths of two samples, stepped on by one (whole and half numbers far below
    // 2^52: every step exact).
    Doubles t = Doubles{0.0, 0.5} + static_cast<double>(k) * 0.5;
    // Sixteen reads are worked out before any is read, then read without a branch.
    constexpr int kBatch = 16;
    for (; k + kBatch - 1 <= seen.last; k += kBatch) {
        Ints where[kBatch / 2];
        for (int n = 0; n < kBatch / 2; ++n, t += 1.0) where[n] = locate(t);
        unsigned hits = 0;
#pragma GCC unroll 16
        for (int n = 0; n < kBatch; ++n) hits |= static_cast<unsigned>(page[where[n / 2][n % 2]] == odraz) << n;
        if (hits) return k + __builtin_ctz(hits);
    }
    // The rest two at a time; a lane past the last sample repeats the first lane.
    for (; k <= seen.last; k += 2, t += 1.0) {
        const bool both = k + 1 <= seen.last;
        const Ints where = locate(both ? t : Doubles{t[0], t[0]});
        if (page[where[0]] == odraz) return k;
        if (both && page[where[1]] == odraz) return k + 1;
    }
    return seen.last + 1;
}

}  // namespace

bod draha(bodvektor teleso, std::uint8_t odraz, float vzd)
{
    const float v =
        static_cast<float>(std::sqrt(static_cast<double>(teleso.vx) * teleso.vx + static_cast<double>(teleso.vy) * teleso.vy));
    const std::int64_t count = v > 0.0f && odraz != 0 ? sample_count(v, vzd) : 0;
    if (count == 0) return bod{teleso.x, teleso.y};
    const Walk walk{teleso, v};
    // Samples off the screen read colour 0, which never stops a walk for a colour other
    // than 0: only the samples on the screen are read.
    const Range seen = on_screen(walk, count);
    if (const std::uint8_t* page = pc::library::g_drawing_pixels) {
        const std::int64_t k = first_hit(walk, seen, page, odraz);
        return walk.point(k <= seen.last ? k : count - 1);
    }
    // No screen open: the library's own reads, which end the program as the library does.
    for (std::int64_t k = seen.first; k <= seen.last; ++k)
        if ((getpixel(pixel_of(walk.read_x(k)), pixel_of(walk.read_y(k))) & 0xFF) == odraz) return walk.point(k);
    return walk.point(count - 1);
}

vektor odrzvekt(bod /*c*/, vektor w, vektor v)
{
    // A vertical chord: the mirror image directly. No chord at all: straight back.
    if (w.x == 0.0f) return w.y == 0.0f ? vektor{-v.x, -v.y} : vektor{-v.x, v.y};
    const float n = static_cast<float>((static_cast<double>(v.x) * w.y - static_cast<double>(v.y) * w.x) /
                                       (static_cast<double>(w.x) * w.x + static_cast<double>(w.y) * w.y));
    const float k = static_cast<float>((static_cast<double>(n) * w.y - v.x) / w.x);
    const vektor pom{static_cast<float>(static_cast<double>(v.x) - 2.0 * n * w.y),
                     static_cast<float>(static_cast<double>(n) * w.x - static_cast<double>(k) * w.y)};
    // A chord so steep that k overflows, or one with no finite direction, sends the
    // particle straight back rather than letting an infinite velocity through.
    if (!std::isfinite(pom.x) || !std::isfinite(pom.y)) return vektor{-v.x, -v.y};
    return pom;
}
