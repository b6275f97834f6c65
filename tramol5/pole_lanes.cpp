// The net's spring step with rows, then columns, side by side in vector lanes.
//
// In the first pass each row (fixed first index) touches only its own nodes, and in the
// second pass each column does; so running rows (resp. columns) together, one per lane,
// gives every node exactly the sequence of IEEE operations of the straight step
// (prepocti_reference): the same conversions to float where it stores, the same divisions,
// nothing fused. The code is built twice, for SSE2 (every x86-64) and for AVX, and the
// processor picks at the first step. Elsewhere (WebAssembly) the straight step serves.
#include "pole_lanes.h"
#include "pole.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#include <cstdint>
#include <vector>

// The lane vectors live only inside this file; their calling convention never crosses it.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace {

namespace sse2 {
constexpr int kLanes = 2;
constexpr int kChains = 4;  // groups along a line at once
using dv = double __attribute__((vector_size(16), may_alias));
#define TRAMOL_WIDE_LANES 0
#include "pole_lanes_kernel.h"
#undef TRAMOL_WIDE_LANES
}  // namespace sse2

#pragma GCC push_options
#pragma GCC target("avx")
namespace avx {
constexpr int kLanes = 4;
constexpr int kChains = 4;
using dv = double __attribute__((vector_size(32), may_alias));
#define TRAMOL_WIDE_LANES 1
#include "pole_lanes_kernel.h"
#undef TRAMOL_WIDE_LANES
}  // namespace avx
#pragma GCC pop_options

LaneWidth chosen = lane_width_available(LaneWidth::four) ? LaneWidth::four : LaneWidth::two;

}  // namespace

bool lane_width_available(LaneWidth width) { return width == LaneWidth::two || __builtin_cpu_supports("avx"); }

void use_lane_width(LaneWidth width)
{
    if (lane_width_available(width)) chosen = width;
}

void pole::prepocti()
{
    if (pocet < 2) return;  // no springs
    if (chosen == LaneWidth::four)
        avx::step(*this);
    else
        sse2::step(*this);
}

#else

bool lane_width_available(LaneWidth) { return false; }
void use_lane_width(LaneWidth) {}
void pole::prepocti() { prepocti_reference(); }

#endif
