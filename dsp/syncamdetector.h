#pragma once

#include "dsp/cplxsample.h"

// Synchronous AM detector: a second-order phase-locked loop (natural
// frequency 100 Hz, damping 0.707) locks an oscillator to the carrier within
// ±1500 Hz of the centre; the audio is the in-phase component with its DC
// (the carrier) removed.
class CSyncAmDetector
{
public:
    CSyncAmDetector(); // SetSampleRate(10000)

    // fs in Hz. Only a new rate clears the loop and the DC state.
    void SetSampleRate(float fs);

    // One audio sample per input; returns n.
    int Process(int n, const CplxSample* in, float* out);

private:
    // configuration
    float m_SampleRate; // Hz
    float m_MinFreq;    // radians per sample, -1500 Hz
    float m_MaxFreq;    // radians per sample, +1500 Hz
    float m_Alpha;      // loop phase gain, 2π·141.4/fs
    float m_Beta;       // loop frequency gain, α²/1.999396

    // state
    float m_DcState;    // previous output of the DC-blocking integrator
    float m_Phase;      // radians, NCO phase, reduced to ±2π after each block
    float m_Freq;       // radians per sample, NCO frequency
};
