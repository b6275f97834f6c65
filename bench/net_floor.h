// The interleaved floor of the net step (bench/net_floor.cpp): the step's arithmetic in AVX
// lanes with no spring waiting for another. Where AVX is missing there is no floor to measure.
#pragma once

#include "pole.h"

bool net_floor_available();
void net_floor_step(pole& net);
