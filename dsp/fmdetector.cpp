#include "dsp/fmdetector.h"

#include <QDebug>
#include <cmath>

CFmDetector::CFmDetector()
    : m_SampleRate(0.f)
    , m_OutGain(0.f)
    , m_DcAlpha(0.f)
    , m_MinFreq(0.f)
    , m_MaxFreq(0.f)
    , m_Alpha(0.f)
    , m_Beta(0.f)
    , m_SquelchThreshold(0.f)
    , m_NoiseAlpha(0.f)
    , m_NoiseRef(3000.f)
    , m_SquelchClosed(true)
    , m_DcAverage(0.f)
    , m_Phase(0.f)
    , m_Freq(0.f)
    , m_NoiseAverage(0.f)
{
    SetSampleRate(20000.f);
    SetSquelch(-160);
}

void CFmDetector::SetSampleRate(float fs)
{
    m_SampleRate = fs;
    qDebug().nospace() << "m_SampleRate = " << fs;
    const double rate = fs;
    m_OutGain = static_cast<float>(45000.0 / (K_2PI * 15000.0 / rate)); // 3·fs/(2π)
    m_DcAlpha = static_cast<float>(1.0 - std::exp(-1.0 / (rate * 0.001)));
    m_MinFreq = static_cast<float>(-K_2PI * 15000.0 / rate);
    m_MaxFreq = static_cast<float>(K_2PI * 15000.0 / rate);
    // damping 0.707: 4·0.707² = 1.999396, natural frequency 4242/1.414 = 3000 Hz
    m_Alpha = static_cast<float>(K_2PI * 4242.0 / rate);
    m_Beta = m_Alpha * m_Alpha / 1.999396f;
    m_NoiseAlpha = static_cast<float>(1.0 - std::exp(-1.0 / (rate * 0.02)));
    m_NoiseRef = 3000.f;
    m_NoiseAverage = 0.f;
    m_SquelchClosed = true;
    m_AudioFilter.DesignLowPass(0, 1.f, 50.f, 3000.f, 4800.f, fs);
    m_NoiseFilter.DesignHighPass(0, 1.f, 50.f, 0.8f * m_NoiseRef, 0.65f * m_NoiseRef, fs);
}

void CFmDetector::SetSquelch(int thresh)
{
    m_SquelchThreshold = static_cast<float>(thresh) * -25.f;
    qDebug() << "FM squelch" << thresh << m_SquelchThreshold;
}

int CFmDetector::Process(int n, float noiseRef, const CplxSample* in, float* out)
{
    if (n <= 0)
        return 0;
    if (noiseRef != m_NoiseRef) {
        m_NoiseRef = noiseRef;
        m_NoiseFilter.DesignHighPass(0, 1.f, 50.f, 0.8f * noiseRef, 0.65f * noiseRef, m_SampleRate);
    }

    // The loop turns the input by +phase, so its frequency settles on the
    // negated input frequency.
    const float alpha = m_Alpha;
    const float beta = m_Beta;
    const float minFreq = m_MinFreq;
    const float maxFreq = m_MaxFreq;
    const float dcAlpha = m_DcAlpha;
    const float gain = m_OutGain;
    float phase = m_Phase;
    float freq = m_Freq;
    float dcAverage = m_DcAverage;
    for (int i = 0; i < n; ++i) {
        const float s = std::sin(phase);
        const float c = std::cos(phase);
        const float err = std::atan2(c * in[i].im + s * in[i].re, c * in[i].re - s * in[i].im);
        freq -= beta * err;
        if (freq > maxFreq)
            freq = maxFreq;
        else if (freq < minFreq)
            freq = minFreq;
        phase += freq - alpha * err;
        dcAverage = (1.f - dcAlpha) * dcAverage + dcAlpha * freq;
        out[i] = (freq - dcAverage) * gain;
    }
    m_Phase = std::fmod(phase, static_cast<float>(K_2PI));
    m_Freq = freq;
    m_DcAverage = dcAverage;

    if (n > kWorkSize)
        return n;

    // Noise squelch on the audio above the speech band.
    m_NoiseFilter.Process(n, out, m_WorkBuf);
    const float noiseAlpha = m_NoiseAlpha;
    float noise = m_NoiseAverage;
    for (int i = 0; i < n; ++i)
        noise = (1.f - noiseAlpha) * noise + noiseAlpha * std::fabs(m_WorkBuf[i]);
    m_NoiseAverage = noise;

    const float thr = m_SquelchThreshold;
    bool filter = false;
    if (thr == 0.f) {
        m_SquelchClosed = true;
    } else if (thr >= 4000.f) {
        m_SquelchClosed = false;
        filter = true;
    } else if (!m_SquelchClosed) {
        if (noise >= thr + 50.f)
            m_SquelchClosed = true;
        else
            filter = true;
    } else if (noise < thr - 50.f) {
        m_SquelchClosed = false;
        filter = true;
    }
    if (filter)
        m_AudioFilter.Process(n, out, out);
    return n;
}
