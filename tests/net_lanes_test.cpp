// The net step in vector lanes against the straight step it replaces: after every frame of
// long drags, every node's position and velocity must be the same bits (any NaN matches
// any NaN: the frames draw them all off the screen alike).
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <string>

#include "net_model.h"
#include "pole.h"
#include "pole_lanes.h"

namespace {

bool same(float a, float b) { return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b) || (a != a && b != b); }

// The first node that differs, as "(i, j) field", or "" when none does.
std::string first_difference(const pole& fast, const pole& straight)
{
    for (int k = 0; k < fast.pocet * fast.pocet; ++k) {
        const bod &a = fast.body[k], &b = straight.body[k];
        const char* field = !same(a.poloha.x, b.poloha.x) ? "x"
            : !same(a.poloha.y, b.poloha.y)               ? "y"
            : !same(a.rychlost.x, b.rychlost.x)           ? "vx"
            : !same(a.rychlost.y, b.rychlost.y)           ? "vy"
                                                          : nullptr;
        if (field)
            return "(" + std::to_string(k / fast.pocet) + ", " + std::to_string(k % fast.pocet) + ") " + field + ": " +
                std::to_string(field[0] == 'v' ? (field[1] == 'x' ? a.rychlost.x : a.rychlost.y)
                                               : (field[0] == 'x' ? a.poloha.x : a.poloha.y)) +
                " instead of " +
                std::to_string(field[0] == 'v' ? (field[1] == 'x' ? b.rychlost.x : b.rychlost.y)
                                               : (field[0] == 'x' ? b.poloha.x : b.poloha.y));
    }
    return "";
}

struct Case {
    const char* name;
    std::int16_t count;
    float m, n, p, t;
    int frames;
    // Changes both nets alike before each frame (beyond the toy's three pins).
    std::function<void(pole&, int frame)> before;
    bool blows_up;  // runs on into infinities and NaN
};

// The toy's frame: corner (0, 0) dragged, two corners pinned, then the step and the move.
void frame(pole& net, std::int16_t x, std::int16_t y, bool fast) { test::step_net_frame(net, {x, y}, !fast); }

void some_massless(pole& net, int)
{
    for (int k = 0; k < net.pocet * net.pocet; k += 7) net.body[k].m = 0.0f;
}

// Now and then whole runs of neighbours, and one pair elsewhere, land on one spot, so that
// springs of length 0 come up in both passes and in every lane.
void coincident(pole& net, int frame)
{
    const int c = net.pocet;
    if (frame % 60 == 0)
        for (int j = 1; j < c; ++j) net.body[j].poloha = net.body[0].poloha;  // row 0 on one point
    if (frame % 60 == 30)
        for (int i = 1; i < c; ++i) net.body[i * c + c / 2].poloha = net.body[c / 2].poloha;  // a column on one point
    if (frame % 7 == 0) net.body[c * c / 2].poloha = net.body[c * c / 2 + 1].poloha;
}

// Both nets through the same frames; the first difference fails the case.
void expect_same_run(const Case& c)
{
    pole fast(c.count, c.m, c.n, c.p, c.t), straight(c.count, c.m, c.n, c.p, c.t);
    std::mt19937 random(20240613);
    std::uniform_int_distribution<int> x(-100, 740), y(-100, 450);
    int hold = 0;
    std::int16_t mx = 20, my = 20;
    bool all_finite = true;
    for (int f = 0; f < c.frames; ++f) {
        if (--hold < 0) {  // the mouse jumps, then stays put a while: drags fast and slow
            mx = static_cast<std::int16_t>(x(random));
            my = static_cast<std::int16_t>(y(random));
            hold = static_cast<int>(random() % 40);
        }
        if (c.before) {
            c.before(fast, f);
            c.before(straight, f);
        }
        frame(fast, mx, my, true);
        frame(straight, mx, my, false);
        ASSERT_EQ(first_difference(fast, straight), "") << "frame " << f;
        for (int k = 0; k < c.count * c.count; ++k)
            all_finite = all_finite && std::isfinite(straight.body[k].rychlost.x) && std::isfinite(straight.body[k].poloha.y);
    }
    EXPECT_EQ(all_finite, !c.blows_up) << "the case does not run where it is meant to";
}

TEST(NetLanes, EqualsTheStraightStepBitForBit)
{
    const Case cases[] = {
        {"the program's net", 30, 10.0f, 2.0f, 4.0f, 3.0f, 3000, nullptr, false},
        {"stiffness and mass not powers of two", 30, 7.3f, 2.3f, 3.7f, 2.9f, 3000, nullptr, false},
        {"a net not a multiple of the lanes", 13, 9.1f, 3.3f, 1.7f, 0.3f, 2000, nullptr, false},
        {"a narrow net", 2, 10.0f, 2.0f, 4.0f, 3.0f, 500, nullptr, false},
        {"a wide net", 41, 3.9f, 1.1f, 2.2f, 1.3f, 1000, nullptr, false},
        {"massless nodes", 30, 6.7f, 2.0f, 3.1f, 2.7f, 2000, some_massless, false},
        {"a massless net", 9, 0.0f, 2.0f, 4.0f, 3.0f, 200, nullptr, false},
        {"nodes on one spot", 30, 10.0f, 2.0f, 4.0f, 3.0f, 2000, coincident, false},
        {"nodes on one spot, odd constants", 11, 9.7f, 0.7f, 3.3f, 2.9f, 2000, coincident, false},
        {"no rest length", 10, 2.5f, 0.0f, 0.6f, 0.2f, 1000, coincident, false},
        {"a net that blows up", 30, 0.3f, 2.0f, 9.7f, 11.3f, 400, nullptr, true},  // to infinities and NaN
    };
    for (const LaneWidth width : {LaneWidth::two, LaneWidth::four}) {
        if (!lane_width_available(width)) {
            std::printf("note: this processor has no AVX; only the two-lane step is checked\n");
            continue;
        }
        use_lane_width(width);
        SCOPED_TRACE(width == LaneWidth::two ? "two lanes (SSE2)" : "four lanes (AVX)");
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            expect_same_run(c);
        }
    }
    use_lane_width(lane_width_available(LaneWidth::four) ? LaneWidth::four : LaneWidth::two);
}

}  // namespace
