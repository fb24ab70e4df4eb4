#pragma once

#include <cmath>

#include "dsp/cplxsample.h"

// atan2 in float arithmetic, written so that loops calling it vectorise (the
// library call does not). The octant is reduced to a ratio a = min/max in
// [0, 1]; atan(a) = a P(a^2), P a degree-7 polynomial fitted for the least
// maximum relative error (below 1e-7, float rounding level). Returns values in
// -π..π like std::atan2; (0, 0) gives 0.
inline float FastAtan2(float y, float x)
{
    const float ax = std::fabs(x);
    const float ay = std::fabs(y);
    const float hi = ax > ay ? ax : ay;
    const float lo = ax > ay ? ay : ax;
    const float a = hi > 0.f ? lo / hi : 0.f;
    const float s = a * a;
    float p = -4.781662771e-03f;
    p = p * s + 2.456145966e-02f;
    p = p * s - 5.991087798e-02f;
    p = p * s + 9.943198744e-02f;
    p = p * s - 1.402958412e-01f;
    p = p * s + 1.997140562e-01f;
    p = p * s - 3.333209585e-01f;
    p = p * s + 9.999999119e-01f;
    float r = a * p;
    r = ay > ax ? float(K_PI / 2) - r : r;
    r = x < 0.f ? float(K_PI) - r : r;
    return y < 0.f ? -r : r;
}
