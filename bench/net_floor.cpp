// The floor of the net step in lanes: the same arithmetic as pole::prepocti in the AVX lanes
// (the same gathers and scatters, every spring's square root, divisions and conversions to
// float), with the springs of a line interleaved so that none waits for the velocities the
// one before it left. What the step costs beyond this is the wait along each line.
#include "net_floor.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#include <cstdint>
#include <vector>

#include "pole_lanes.h"

#pragma GCC diagnostic ignored "-Wpsabi"
#pragma GCC diagnostic ignored "-Wunused-function"  // the kernel's own step: only its parts are used here

namespace {

#pragma GCC push_options
#pragma GCC target("avx")
namespace avx {
constexpr int kLanes = 4;
constexpr int kChains = 4;  // as pole_lanes.cpp has it for AVX
using dv = double __attribute__((vector_size(32), may_alias));
#define TRAMOL_WIDE_LANES 1
#include "pole_lanes_kernel.h"
#undef TRAMOL_WIDE_LANES

// Every spring of the pass from the velocities as the pass found them: the operations of
// damp_and_push, each spring on its own.
void damp_and_push_interleaved(Pass& p, double treni)
{
    const std::size_t end = static_cast<std::size_t>(p.count) * p.groups;
    for (std::size_t at = p.groups; at < end; ++at) {
        dv px = p.vx[at - p.groups], py = p.vy[at - p.groups], qx = p.vx[at], qy = p.vy[at];
        const dv mp = p.m[at - p.groups], mq = p.m[at];
        Pass::spring(px, qx, p.fx[at], mp, mq, treni);
        Pass::spring(py, qy, p.fy[at], mp, mq, treni);
        p.fx[at - p.groups] = px + qx;  // kept apart from the velocities the next spring reads
        p.fy[at - p.groups] = py + qy;
    }
}

void floor_step(pole& net)
{
    const int count = net.pocet;
    const int strides[2][2] = {{count, 1}, {1, count}};
    for (const auto& stride : strides) {
        pass.gather(net.body, count, stride[0], stride[1]);
        pass.stretch(net.norma, net.pruznost);
        damp_and_push_interleaved(pass, net.treni);
        pass.scatter(net.body, stride[0], stride[1]);
    }
}
}  // namespace avx
#pragma GCC pop_options

}  // namespace

bool net_floor_available() { return lane_width_available(LaneWidth::four); }
void net_floor_step(pole& net) { avx::floor_step(net); }

#else

bool net_floor_available() { return false; }
void net_floor_step(pole&) {}

#endif
