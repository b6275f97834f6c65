// The pointer of bench/measure.sh's window runs: 50 moves a second round the circle at
// (600, 500) of radii 400 and 300 window pixels, a tenth of a radian each. The net is
// mid-drag after the warm-up; the frames measured go round a few seconds of it.
#pragma once

#include <cmath>
#include <utility>

#include "scaler.h"

constexpr int kWindowCircleWarmUp = 200;
constexpr int kWindowCircleFrames = 4 * 70;
constexpr int kWindowCircleMovesPerSecond = 50;

// The pointer's place after `moves` moves, in window pixels (fractions of a move lie between).
inline std::pair<double, double> window_circle_point(double moves)
{
    return {600 + 400 * std::cos(moves / 10), 500 + 300 * std::sin(moves / 10)};
}

// At refresh `frame` (70 a second), the emulated point under the pointer for a picture at `place`.
inline std::pair<int, int> window_circle_position(int frame, const pc::window::Rect& place)
{
    const auto [x, y] = window_circle_point(frame * static_cast<double>(kWindowCircleMovesPerSecond) / 70);
    return {pc::window::to_screen(x + 0.5, place.x, place.w, pc::kScreenWidth),
            pc::window::to_screen(y + 0.5, place.y, place.h, pc::kScreenHeight)};
}
