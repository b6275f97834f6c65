// The spring net: construction, the two-pass spring step, pinning and drawing.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "graphics_calls.h"
#include "net_model.h"
#include "pole.h"

namespace {

// Nodes lie in one array with the second index running fastest: in a net of 30, node (7, 3) is
// body[213].
const bod& node(const pole& net, int i, int j) { return net.body[i * net.pocet + j]; }

// The tolerance is relative to the expected value; the small absolute term keeps it above zero
// when 0 is expected.
void expect_velocity(const pole& net, int i, int j, double vx, double vy)
{
    // seven significant digits
    auto close = [](double actual, double expected) { return std::abs(actual - expected) <= 5e-7 * std::abs(expected) + 1e-12; };
    EXPECT_TRUE(close(node(net, i, j).rychlost.x, vx)) << "(" << i << "," << j << ").x = " << node(net, i, j).rychlost.x;
    EXPECT_TRUE(close(node(net, i, j).rychlost.y, vy)) << "(" << i << "," << j << ").y = " << node(net, i, j).rychlost.y;
}

TEST(Net, StartsAsASquareGridAtRestWithArgumentsInTheirPlaces)
{
    pole net(30, 10.0f, 2.0f, 4.0f, 3.0f);
    EXPECT_EQ(net.norma, 2.0f);
    EXPECT_EQ(net.pruznost, 4.0f);
    EXPECT_EQ(net.treni, 3.0f);
    EXPECT_EQ(node(net, 0, 0).poloha.x, 20.0f);
    EXPECT_EQ(node(net, 1, 0).poloha.x, 22.0f) << "the first index runs along x";
    EXPECT_EQ(node(net, 0, 1).poloha.y, 22.0f) << "the second along y";
    EXPECT_EQ(node(net, 29, 29).poloha.x, 78.0f);
    EXPECT_EQ(node(net, 29, 29).poloha.y, 78.0f);
    EXPECT_EQ(node(net, 7, 3).m, 10.0f);
}

// Node (0, 0) gets +0.8 from its stretched spring in the first pass, and the damping of its
// spring to (1, 0) in the second pass takes 0.24 away: a wrong pass order, or velocities
// taken from the start of the step, give other numbers.
TEST(Net, TwoByTwoStepUsesEachSpringsFreshVelocities)
{
    pole net(2, 10.0f, 2.0f, 4.0f, 3.0f);
    // This stretches the spring from (0, 0) to (0, 1) to 4 against a rest length of 2: 2 * 4 / 10
    // = 0.8. Damping of 0.8 * 3 / 10 = 0.24 then passes to (1, 0) and leaves 0.56.
    net.stop(0, 1, 20, 24);
    net.prepocti();
    expect_velocity(net, 0, 0, 0.0, 0.56);
    expect_velocity(net, 1, 0, 0.0, 0.24);
    // The slanted spring to (1, 1) is sqrt(8) long and pulls 0.4 * (sqrt(8) - 2) = 0.331, or
    // 0.2343 along each axis. In y, -0.8 - 0.2343 + 0.24 of damping gives -0.7943; (1, 1) gets
    // 0.2343 - 0.24.
    expect_velocity(net, 0, 1, 0.2343146, -0.7943146);
    expect_velocity(net, 1, 1, -0.2343146, -0.005685438);
    EXPECT_EQ(node(net, 0, 1).poloha.y, 24.0f) << "positions do not change in the force step";
}

TEST(Net, AFreshNetStaysStill)
{
    // Neighbours start 2 apart, the rest length given here, so no spring pulls and the results can
    // be compared exactly.
    pole net(30, 10.0f, 2.0f, 4.0f, 3.0f);
    for (int step = 0; step < 5; ++step) {
        net.prepocti();
        net.posun();
    }
    for (int i = 0; i < 30; ++i)
        for (int j = 0; j < 30; ++j) {
            EXPECT_EQ(node(net, i, j).rychlost.x, 0.0f);
            EXPECT_EQ(node(net, i, j).rychlost.y, 0.0f);
            EXPECT_EQ(node(net, i, j).poloha.x, 20.0f + 2 * i);
        }
}

// An index outside the net, negative ones included, means the last one: in a net of five, -1
// becomes 4, not 0.
TEST(Net, StopClampsEachIndexToTheLast)
{
    struct Case {
        std::int16_t i, j;
        int node_i, node_j;
    } cases[] = {{0, 0, 0, 0}, {-1, -1, 4, 4}, {0, -1, 0, 4}, {5, 2, 4, 2}, {2, 5, 2, 4}, {-32768, 32767, 4, 4}};
    for (const auto& c : cases) {
        pole net(5, 10.0f, 2.0f, 4.0f, 3.0f);
        // The node is set moving first, so that the zero velocity checked below must come from
        // stop.
        net.body[c.node_i * 5 + c.node_j].rychlost = {1.0f, 1.0f};
        net.stop(c.i, c.j, 300, -100);
        const bod& b = node(net, c.node_i, c.node_j);
        EXPECT_EQ(b.poloha.x, 300.0f) << c.i << "," << c.j;
        EXPECT_EQ(b.poloha.y, -100.0f) << c.i << "," << c.j;
        EXPECT_EQ(b.rychlost.x, 0.0f) << c.i << "," << c.j;
    }
}

TEST(Net, DegenerateNetsAndNodesStayFinite)
{
    pole one(1, 10.0f, 2.0f, 4.0f, 3.0f);  // a single node has no springs
    one.prepocti();
    EXPECT_EQ(one.body[0].rychlost.x, 0.0f);

    pole none(0, 10.0f, 2.0f, 4.0f, 3.0f);  // no node at all: nothing to place
    none.stop(0, 0, 5, 5);
    none.prepocti();

    pole same_spot(2, 10.0f, 2.0f, 4.0f, 3.0f);
    // Index 1 is node (0, 1), whose spring to (0, 0) now has length 0 and no direction; dividing
    // by that length would give NaN.
    same_spot.body[1].poloha = same_spot.body[0].poloha;
    same_spot.body[0].rychlost = {1.0f, 0.0f};
    same_spot.prepocti();
    // Damping only: 1 - (1 * 3) / 10 from the spring without length, then 0.7 - 0.21 from
    // the spring to (1, 0).
    EXPECT_EQ(same_spot.body[0].rychlost.x, 0.49f);

    // The drag below stretches springs between nodes of mass 0, where plainly dividing force by
    // mass would give infinity.
    pole massless(3, 0.0f, 2.0f, 4.0f, 3.0f);
    massless.stop(0, 0, 200, 200);
    massless.prepocti();
    massless.posun();
    for (int k = 0; k < 9; ++k) {
        EXPECT_TRUE(std::isfinite(massless.body[k].rychlost.x));
        EXPECT_TRUE(std::isfinite(massless.body[k].poloha.y));
    }
}

TEST(Net, AViolentDragKeepsEveryNodeFinite)
{
    pole net(30, 10.0f, 2.0f, 4.0f, 3.0f);
    for (int frame = 0; frame < 2000; ++frame) {
        // The target jumps between opposite corners of the screen every frame, so the net gets no
        // time to settle.
        const bool far = frame % 2;
        test::step_net_frame(net, {far ? 639 : 0, far ? 349 : 0});
    }
    for (int k = 0; k < 900; ++k) {
        ASSERT_TRUE(std::isfinite(net.body[k].poloha.x)) << k;
        ASSERT_TRUE(std::isfinite(net.body[k].poloha.y)) << k;
        ASSERT_TRUE(std::isfinite(net.body[k].rychlost.x)) << k;
        ASSERT_TRUE(std::isfinite(net.body[k].rychlost.y)) << k;
    }
}

TEST(Net, NodesBeyondSixteenBitsAreNotDrawn)
{
    std::int16_t driver = 9, mode = 1;
    initgraph(&driver, &mode, "");
    cleardevice();
    pole net(3, 10.0f, 2.0f, 4.0f, 3.0f);
    // Cut to 16 bits, 65536 + 5 would wrap to 5 and land on the screen. All nine nodes are moved
    // away, so no pixel at all may be lit.
    const float far[9][2] = {{40000.0f, 5},      {-40000.0f, 5},    {5, 32768.0f},
                             {5, -32769.0f},     {1e30f, -1e30f},   {std::numeric_limits<float>::infinity(), 5},
                             {std::nanf(""), 5}, {65536.0f + 5, 5}, {5, -65536.0f + 5}};
    for (int k = 0; k < 9; ++k) net.body[k].poloha = {far[k][0], far[k][1]};
    net.kresli();
    for (int y = 0; y < 350; ++y)
        for (int x = 0; x < 640; ++x) ASSERT_EQ(getpixel(x, y), 0u) << x << "," << y;
}

TEST(Net, NodesAreDrawnOnTheirTruncatedPixels)
{
    std::int16_t driver = 9, mode = 1;
    initgraph(&driver, &mode, "");
    pole net(2, 10.0f, 2.0f, 4.0f, 3.0f);
    // Truncation takes -0.5 to row 0; rounding down would give row -1 and lose the node.
    net.body[0].poloha = {21.9f, -0.5f};
    net.body[1].poloha = {-1.5f, 10.0f};  // column -1: off the screen
    net.kresli();
    EXPECT_EQ(getpixel(21, 0), 15u);
    EXPECT_EQ(getpixel(0, 10), 0u);
    // Nodes 2 and 3 keep their starting places, (22, 20) and (22, 22).
    EXPECT_EQ(getpixel(22, 20), 15u);
    EXPECT_EQ(getpixel(22, 22), 15u);
}

}  // namespace
