#pragma once

// One complex sample. In the receive chain both parts are on the scale of
// signed 16-bit audio; in the sound output it is one stereo frame (left, right).
struct CplxSample {
    float re;
    float im;
};

constexpr double K_PI = 3.14159265358979323846;
constexpr double K_2PI = 2.0 * K_PI;
