// The benchmarks' drag: the dragged point jumps between (20, 20) and (500, 300) twice a
// second, as fast as a hand throws it; one frame of it for the net and for the chain.
#pragma once

#include "pole.h"
#include "retizek.h"

inline bool dragged_far(int frame) { return (frame / 35) % 2; }

inline void drag_net(pole& net, int frame)
{
    const bool far = dragged_far(frame);
    net.stop(0, 0, far ? 500 : 20, far ? 300 : 20);
    net.stop(-1, -1, 300, 100);
    net.stop(0, -1, 100, 100);
    net.prepocti();
    net.posun();
}

inline void drag_chain(retizek& chain, int frame)
{
    const bool far = dragged_far(frame);
    chain.stop(0, far ? 500 : 20, far ? 300 : 20);
    chain.stop(-1, 300, 100);
    chain.prepocti();
    chain.posun();
    chain.gravitace(0.1f);
}
