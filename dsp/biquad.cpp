/*
 * Computes band-pass and notch coefficients from centre frequency, Q and rate, all normalised so
 * the leading denominator term is 1. Process runs the section in direct form II, and the two delay
 * values carry over between calls.
 */
#include "dsp/biquad.h"

#include <cmath>

#include "dsp/cplxsample.h"

void CBiquad::DesignBandPass(float f, float q, float fs)
{
    const float w = static_cast<float>(K_2PI * f / fs);
    const float alpha = static_cast<float>(std::sin(double(w)) / (2.0 * q));
    const float cw = static_cast<float>(std::cos(double(w)));
    // a0 = 1 + alpha, and every coefficient is stored already divided by it, so Process needs no
    // division; a larger q makes alpha smaller and the band narrower.
    const float g = 1.f / (1.f + alpha);
    m_B0 = g * alpha;
    m_B1 = 0.f;
    m_B2 = -g * alpha;
    m_A1 = -2.f * g * cw;
    m_A2 = g * (1.f - alpha);
    m_W1 = 0.f;
    m_W2 = 0.f;
}

void CBiquad::DesignNotch(float f, float q, float fs)
{
    const float w = static_cast<float>(K_2PI * f / fs);
    const float alpha = static_cast<float>(std::sin(double(w)) / (2.0 * q));
    const float cw = static_cast<float>(std::cos(double(w)));
    const float g = 1.f / (1.f + alpha);
    m_B0 = g;
    m_B1 = -2.f * g * cw;
    m_B2 = g;
    m_A1 = -2.f * g * cw;
    m_A2 = g * (1.f - alpha);
    m_W1 = 0.f;
    m_W2 = 0.f;
}

void CBiquad::DesignDefault()
{
    DesignNotch(25000.f, 1000.f, 100000.f);
}

int CBiquad::Process(int count, const float* in, float* out)
{
    if (count <= 0)
        return 0;
    const float a1 = m_A1, a2 = m_A2, b0 = m_B0, b1 = m_B1, b2 = m_B2;
    float w1 = m_W1, w2 = m_W2;
    for (int i = 0; i < count; ++i) {
        // in[i] is read before out[i] is written, which lets in and out be one buffer.
        const float w0 = in[i] - a1 * w1 - a2 * w2;
        out[i] = b0 * w0 + b1 * w1 + b2 * w2;
        w2 = w1;
        w1 = w0;
    }
    m_W1 = w1;
    m_W2 = w2;
    return count;
}
