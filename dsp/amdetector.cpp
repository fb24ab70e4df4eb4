/*
 * Demodulates AM from its envelope. Each complex sample's magnitude passes through a DC blocker
 * whose state carries over between blocks, and the audio low-pass then filters the result in
 * place.
 */
#include "dsp/amdetector.h"

#include <cmath>

CAmDetector::CAmDetector()
    : m_SampleRate(0.f)
    , m_DcState(0.f)
{
    SetParams(3000.f, 10000.f);
}

void CAmDetector::SetParams(float bandwidth, float fs)
{
    m_SampleRate = fs;
    m_DcState = 0.f;
    m_AudioFilter.DesignLowPass(0, 1.f, 50.f, bandwidth, 1.8f * bandwidth, fs);
}

int CAmDetector::Process(int n, const CplxSample* in, float* out)
{
    if (n <= 0)
        return 0;
    float prev = m_DcState;
    for (int i = 0; i < n; ++i) {
        const float v = std::sqrt(in[i].re * in[i].re + in[i].im * in[i].im);
        // s is a leaky sum of v, and s - prev equals v - 0.01·prev, so a steady magnitude c drives
        // s toward 100c and the output toward 0.
        const float s = v + 0.99f * prev;
        out[i] = s - prev;
        prev = s;
    }
    m_DcState = prev;
    m_AudioFilter.Process(n, out, out);
    return n;
}
