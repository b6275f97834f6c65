// The lane width of the net's step (pole::prepocti): four doubles where the processor has
// AVX, else two (SSE2). Both give the same bits; tests run each.
#pragma once

enum class LaneWidth {
    two,
    four
};

bool lane_width_available(LaneWidth width);
void use_lane_width(LaneWidth width);  // ignored where the width is not available
