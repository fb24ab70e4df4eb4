#pragma once

#include "dsp/cplxsample.h"
#include "dsp/firfilter.h"

// Envelope AM detector: magnitude, carrier DC removed by a one-pole DC
// blocker (1 - z⁻¹)/(1 - 0.99·z⁻¹), then an audio low-pass.
class CAmDetector
{
public:
    CAmDetector(); // SetParams(3000, 10000)

    // bandwidth: audio pass-band edge in Hz (stop edge 1.8 × bandwidth);
    // fs: sample rate in Hz. Clears the DC state and redesigns the low-pass.
    void SetParams(float bandwidth, float fs);

    // One audio sample per input; returns n.
    int Process(int n, const CplxSample* in, float* out);

private:
    // configuration
    float m_SampleRate;       // Hz
    CFirFilter m_AudioFilter; // low-pass, 50 dB

    // state
    float m_DcState;          // previous output of the DC-blocking integrator
};
