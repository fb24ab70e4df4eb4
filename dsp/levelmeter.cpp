/*
 * Smooths the power of complex samples in dB with a fast and a slow one-pole average. It reports
 * the slow one except while the fast one is above it, and carries both averages and the reading
 * across calls.
 */
#include "dsp/levelmeter.h"

#include <cmath>

namespace {
void Alphas(float fs, float& fast, float& slow)
{
    // One-pole coefficient 1 - exp(-1 / (fs tau)): at 48000 Hz the fast one is about 0.00208 and
    // the slow one about 0.000208.
    fast = static_cast<float>(1.0 - std::exp(-1.0 / (double(fs) * 0.01)));
    slow = static_cast<float>(1.0 - std::exp(-1.0 / (double(fs) * 0.1)));
}
} // namespace

CLevelMeter::CLevelMeter()
    : m_SampleRate(1.f)
    , m_FastAlpha(0.f)
    , m_SlowAlpha(0.f)
    , m_Calibration(0.f)
    , m_Level(-120.f)
    , m_FastAverage(-120.f)
    , m_SlowAverage(-120.f)
{
    Alphas(m_SampleRate, m_FastAlpha, m_SlowAlpha);
}

void CLevelMeter::Process(int n, const CplxSample* in, float fs)
{
    if (fs != m_SampleRate) {
        m_SampleRate = fs;
        Alphas(fs, m_FastAlpha, m_SlowAlpha);
    }
    const float fastAlpha = m_FastAlpha;
    const float slowAlpha = m_SlowAlpha;
    float fast = m_FastAverage;
    float slow = m_SlowAverage;
    float level = m_Level;
    for (int i = 0; i < n; ++i) {
        // In double: the 1e-50 floor (silence reads -500 dB) is below the
        // smallest 32-bit float.
        const double re = in[i].re;
        const double im = in[i].im;
        // Power relative to the full-scale power, 32767 squared, so a full-scale sample reads
        // about 0 dB.
        const float p = static_cast<float>(10.0 * std::log10((re * re + im * im) / 1073676289.0 + 1e-50));
        fast = (1.f - fastAlpha) * fast + fastAlpha * p;
        slow = (1.f - slowAlpha) * slow + slowAlpha * p;
        // Pulling the slow average up to the fast one makes rises follow the fast rate and falls
        // the slow one.
        if (fast > slow) {
            level = fast;
            slow = fast;
        } else {
            level = slow;
        }
    }
    m_FastAverage = fast;
    m_SlowAverage = slow;
    m_Level = level;
}
