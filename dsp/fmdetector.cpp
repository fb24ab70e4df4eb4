#include "dsp/fmdetector.h"

#include <QDebug>
#include <cmath>
#include <cstring>

#include "dsp/fastmath.h"

namespace {

// out[i] = angle of in[i], -π..π.
void AnglesOf(int n, const CplxSample* __restrict in, float* __restrict out)
{
    for (int i = 0; i < n; ++i)
        out[i] = FastAtan2(in[i].im, in[i].re);
}

// phase folded into -π..π; a step of the loop moves it by a few radians at
// most, so the loops run once or not at all.
inline float Fold(float phase)
{
    const float pi = static_cast<float>(K_PI);
    const float twoPi = static_cast<float>(K_2PI);
    while (phase > pi)
        phase -= twoPi;
    while (phase < -pi)
        phase += twoPi;
    return phase;
}

// Four floats side by side (GCC/Clang vector extension: plain SSE2 on
// x86-64, wider registers where the target has them).
typedef float Float4 __attribute__((vector_size(16)));

inline Float4 Load4(const float* p)
{
    Float4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// y[i] = sum over j of h[j] x[i + j] for i < count; x holds count + n - 1
// samples. Sixteen outputs are summed side by side in registers, each in tap
// order, so every tap is loaded once per sixteen outputs.
void Convolve(int count, int n, const float* __restrict x, const float* __restrict h,
              float* __restrict y)
{
    int i = 0;
    for (; i + 16 <= count; i += 16) {
        Float4 a0 = {0.f, 0.f, 0.f, 0.f};
        Float4 a1 = a0, a2 = a0, a3 = a0;
        const float* xi = x + i;
        for (int j = 0; j < n; ++j) {
            const float hj = h[j];
            const Float4 t = {hj, hj, hj, hj};
            a0 += t * Load4(xi + j);
            a1 += t * Load4(xi + j + 4);
            a2 += t * Load4(xi + j + 8);
            a3 += t * Load4(xi + j + 12);
        }
        std::memcpy(y + i, &a0, sizeof a0);
        std::memcpy(y + i + 4, &a1, sizeof a1);
        std::memcpy(y + i + 8, &a2, sizeof a2);
        std::memcpy(y + i + 12, &a3, sizeof a3);
    }
    for (; i < count; ++i) {
        float sum = 0.f;
        for (int j = 0; j < n; ++j)
            sum += h[j] * x[i + j];
        y[i] = sum;
    }
}

} // namespace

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
    TakeTaps(m_AudioFilter.DesignLowPass(0, 1.f, 50.f, 3000.f, 4800.f, fs), m_AudioFilter, m_Audio);
    TakeTaps(m_NoiseFilter.DesignHighPass(0, 1.f, 50.f, 0.8f * m_NoiseRef, 0.65f * m_NoiseRef, fs),
             m_NoiseFilter, m_Noise);
}

void CFmDetector::TakeTaps(int numTaps, CFirFilter& fir, BlockFir& bf)
{
    // The response to a unit impulse is h[0..n-1]; a second pass of zeros
    // leaves the filter with the empty history of a fresh design.
    constexpr int kMax = CFirFilter::kMaxTaps;
    const int n = numTaps < 0 ? 0 : (numTaps > kMax ? kMax : numTaps);
    float impulse[kMax];
    float response[kMax];
    float flushed[kMax];
    for (int i = 0; i < kMax; ++i)
        impulse[i] = 0.f;
    impulse[0] = 1.f;
    fir.Process(kMax, impulse, response);
    impulse[0] = 0.f;
    fir.Process(kMax, impulse, flushed);
    bf.numTaps = n;
    for (int j = 0; j < kMax; ++j) {
        bf.taps[j] = j < n ? response[n - 1 - j] : 0.f; // the newest input meets h[0]
        bf.history[j] = 0.f;
    }
}

void CFmDetector::RunBlockFir(BlockFir& bf, int count, const float* in, float* out)
{
    const int n = bf.numTaps;
    if (n < 1) {
        for (int i = 0; i < count; ++i)
            out[i] = 0.f;
        return;
    }
    const int keep = n - 1;
    float* lin = m_LinBuf;
    for (int i = 0; i < keep; ++i)
        lin[i] = bf.history[i];
    for (int done = 0; done < count; done += kChunk) {
        const int len = count - done < kChunk ? count - done : kChunk;
        for (int i = 0; i < len; ++i)
            lin[keep + i] = in[done + i];
        Convolve(len, n, lin, bf.taps, out + done);
        // the newest keep samples lead the next pass
        for (int i = 0; i < keep; ++i)
            lin[i] = lin[len + i];
    }
    for (int i = 0; i < keep; ++i)
        bf.history[i] = lin[i];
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
        TakeTaps(m_NoiseFilter.DesignHighPass(0, 1.f, 50.f, 0.8f * noiseRef, 0.65f * noiseRef,
                                              m_SampleRate),
                 m_NoiseFilter, m_Noise);
    }

    // The loop turns the input by +phase, so its frequency settles on the
    // negated input frequency. The phase of the turned input is the input's
    // own angle plus the loop phase, folded into -π..π: the angles do not
    // depend on the loop, so they are found for the whole block first (a
    // vectorised pass, parked in out), and the sequential loop is left with
    // additions instead of sine, cosine and arctangent. The phase is kept
    // within -π..π, which also spares it the rounding of a growing angle.
    AnglesOf(n, in, out);
    const float pi = static_cast<float>(K_PI);
    const float twoPi = static_cast<float>(K_2PI);
    const float alpha = m_Alpha;
    const float beta = m_Beta;
    const float minFreq = m_MinFreq;
    const float maxFreq = m_MaxFreq;
    const float dcAlpha = m_DcAlpha;
    const float gain = m_OutGain;
    float phase = Fold(m_Phase);
    float freq = m_Freq;
    float dcAverage = m_DcAverage;
    for (int i = 0; i < n; ++i) {
        // both terms lie in -π..π, so one turn at most folds the sum
        float err = out[i] + phase;
        err = err > pi ? err - twoPi : (err < -pi ? err + twoPi : err);
        freq -= beta * err;
        if (freq > maxFreq)
            freq = maxFreq;
        else if (freq < minFreq)
            freq = minFreq;
        phase = Fold(phase + (freq - alpha * err));
        dcAverage = (1.f - dcAlpha) * dcAverage + dcAlpha * freq;
        out[i] = (freq - dcAverage) * gain;
    }
    m_Phase = phase;
    m_Freq = freq;
    m_DcAverage = dcAverage;

    if (n > kWorkSize)
        return n;

    // Noise squelch on the audio above the speech band.
    RunBlockFir(m_Noise, n, out, m_WorkBuf);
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
        RunBlockFir(m_Audio, n, out, out);
    return n;
}
