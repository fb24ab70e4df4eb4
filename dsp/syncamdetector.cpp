/*
 * Runs a phase-locked loop per sample: the input is turned by the oscillator phase, atan2 of the
 * result gives the phase error, and that error moves both the clamped frequency and the phase. The
 * in-phase part then passes a DC blocker to become audio.
 */
#include "dsp/syncamdetector.h"

#include <cmath>

CSyncAmDetector::CSyncAmDetector()
    : m_SampleRate(0.f)
    , m_MinFreq(0.f)
    , m_MaxFreq(0.f)
    , m_Alpha(0.f)
    , m_Beta(0.f)
    , m_DcState(0.f)
    , m_Phase(0.f)
    , m_Freq(0.f)
{
    SetSampleRate(10000.f);
}

void CSyncAmDetector::SetSampleRate(float fs)
{
    // An unchanged rate returns early, so a locked loop keeps its state.
    if (fs == m_SampleRate)
        return;
    m_SampleRate = fs;
    m_DcState = 0.f;
    m_Phase = 0.f;
    m_Freq = 0.f;
    m_MinFreq = static_cast<float>(-K_2PI * 1500.0 / fs);
    m_MaxFreq = static_cast<float>(K_2PI * 1500.0 / fs);
    // damping 0.707: 4·0.707² = 1.999396, natural frequency 141.4/1.414 = 100 Hz
    m_Alpha = static_cast<float>(K_2PI * 141.4 / fs);
    // At 10000 Hz, alpha ≈ 0.0888 and beta ≈ 0.0888²/2 ≈ 0.00395.
    m_Beta = m_Alpha * m_Alpha / 1.999396f;
}

int CSyncAmDetector::Process(int n, const CplxSample* in, float* out)
{
    if (n <= 0)
        return 0;
    const float alpha = m_Alpha;
    const float beta = m_Beta;
    const float minFreq = m_MinFreq;
    const float maxFreq = m_MaxFreq;
    float phase = m_Phase;
    float freq = m_Freq;
    float prev = m_DcState;
    for (int i = 0; i < n; ++i) {
        const float c = std::cos(phase);
        const float s = std::sin(phase);
        // the input turned by -phase
        const float x = c * in[i].re + s * in[i].im;
        const float y = c * in[i].im - s * in[i].re;
        const float err = std::atan2(y, x);
        freq += beta * err;
        // The clamp keeps the oscillator within ±1500 Hz of the centre.
        if (freq > maxFreq)
            freq = maxFreq;
        else if (freq < minFreq)
            freq = minFreq;
        phase += freq + alpha * err;
        // DC blocker: out = x - 0.01 prev, removing the steady carrier level.
        const float dc = x + 0.99f * prev;
        out[i] = dc - prev;
        prev = dc;
    }
    m_Phase = std::fmod(phase, static_cast<float>(K_2PI));
    m_Freq = freq;
    m_DcState = prev;
    return n;
}
