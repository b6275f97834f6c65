// The benchmarks' drag: the dragged point jumps between (20, 20) and (500, 300) twice a
// second, as fast as a hand throws it; one frame of it for the net and for the chain, stepped
// by the toys' models (tests/support).
#pragma once

#include <utility>

#include "chain_model.h"
#include "net_model.h"

inline bool dragged_far(int frame) { return (frame / 35) % 2; }
inline std::pair<int, int> drag_position(int frame) { return dragged_far(frame) ? std::pair{500, 300} : std::pair{20, 20}; }

inline void drag_net(test::NetModel& net, int frame, bool straight = false) { net.move(drag_position(frame), straight); }
inline void drag_chain(test::ChainModel& chain, int frame) { chain.move(drag_position(frame)); }
