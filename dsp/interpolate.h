#pragma once

#include "dsp/cplxsample.h"

// Raises 8000 Hz to 48000 Hz in two polyphase stages: x2 with an 82-tap
// low-pass at 16000 Hz, then x3 with a 30-tap low-pass at 48000 Hz. The DC
// gain is 1. A real and a complex path share the phase and the write
// positions; use one of them at a time.
//
// A call returns right after the first output of its last input; the other
// five outputs of that input open the next call. The first call after Reset
// therefore gives 6n - 5 outputs, every later one 6n.
class CInterpolate
{
public:
    static constexpr int kStage1Taps = 82;
    static constexpr int kStage2Taps = 30;
    static constexpr int kRatio = 6;
    // Stage-2 prototype: symmetric, sum 3; flat to 4000 Hz, below -76 dB from
    // 12000 Hz at 48000 Hz.
    static const float kStage2[kStage2Taps];

    CInterpolate();
    virtual ~CInterpolate() = default;

    void Reset();
    // n inputs at 8000 Hz; out must hold 6n values. n <= 0 writes nothing.
    // Return the number of outputs written.
    int Process(int n, const float* in, float* out);
    int Process(int n, const CplxSample* in, CplxSample* out);

private:
    static constexpr int kLen1 = kStage1Taps / 2;   // 41 inputs per stage-1 phase
    static constexpr int kLen2 = kStage2Taps / 3;   // 10 inputs per stage-2 phase

    template <typename T, typename Dot1, typename Dot2>
    int Run(int n, const T* in, T* out, T* line1, T* line2, Dot1 dot1, Dot2 dot2);

    // configuration: the prototypes split into their phases, each phase
    // written twice so that a dot product over a rotated delay line reads one
    // contiguous run of coefficients
    float m_Phase1[2][2 * kLen1];    // [r][j] = T1[2 (j mod 41) + r]
    float m_Phase2[3][2 * kLen2];    // [r][j] = T2[3 (j mod 10) + r]

    // state
    int m_K;                         // output phase within one input, 0..5
    int m_Index1;                    // stage-1 write position x 2 (0..81)
    int m_Index2;                    // stage-2 write position x 3 (0..29)
    float m_Line1[kLen1];            // 8000 Hz history, newest at m_Index1 / 2
    float m_Line2[kLen2];            // 16000 Hz history, newest at m_Index2 / 3
    CplxSample m_CLine1[kLen1];
    CplxSample m_CLine2[kLen2];
};
