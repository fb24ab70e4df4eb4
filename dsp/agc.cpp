#include "dsp/agc.h"

#include <QMutexLocker>
#include <algorithm>
#include <cmath>

namespace {

// Smoothing coefficient of a one-pole average with time constant tau seconds
// at fs Hz. A zero time constant means the average follows its input at once.
float OnePoleAlpha(double fs, double tau)
{
    const double samples = fs * tau;
    if (!(samples > 0.0))
        return 1.0f;
    return static_cast<float>(1.0 - std::exp(-1.0 / samples));
}

// Integer part of fs * seconds, kept within 1..maxLen.
int RingLength(double fs, double seconds, int maxLen)
{
    const double len = fs * seconds;
    if (!(len >= 1.0))
        return 1;
    if (len > maxLen)
        return maxLen;
    return static_cast<int>(len);
}

constexpr double LOG10_FULL_SCALE = 4.505149978319906;  // log10(32000)
constexpr double FULL_SCALE_POWER = 1024000000.0;       // 32000^2
constexpr float OUTPUT_LEVEL = 0.7f;                    // 0.7 * 32000 = 22400 at slope 0
constexpr float RESTART_MAGNITUDE = -16.0f;             // bels, window and peak after a rate change
constexpr float RESTART_AVERAGE = -5.0f;                // bels, both averages after a rate change
constexpr float PEAK_FLOOR = -8.0f;                     // bels, start of a peak search over the window

}  // namespace

// Peak follower and gain computer of one block, with the object's state
// copied into locals for the per-sample loop.
struct CAgc::Tracker {
    // configuration
    float knee, gainSlope, fixedGain;
    float attackRise, attackFall, decayRise, decayFall;
    int windowLen;
    // state
    float* window;
    int windowIndex;
    float peak, attackAve, decayAve;

    // Takes the newest magnitude m (bels) and returns the gain for the
    // delayed sample.
    inline float Step(float m)
    {
        // Sliding window of magnitudes: the entry leaving it makes room for m.
        const float leaving = window[windowIndex];
        window[windowIndex] = m;
        if (++windowIndex >= windowLen)
            windowIndex = 0;

        // The peak needs a search over the window only when it has just left it.
        if (m > peak) {
            peak = m;
        } else if (leaving == peak) {
            float p = PEAK_FLOOR;
            for (int i = 0; i < windowLen; i++)
                p = std::max(p, window[i]);
            peak = p;
        }

        float alpha = (peak > attackAve) ? attackRise : attackFall;
        attackAve = (1.0f - alpha) * attackAve + alpha * peak;
        alpha = (peak > decayAve) ? decayRise : decayFall;
        decayAve = (1.0f - alpha) * decayAve + alpha * peak;

        const float level = std::max(attackAve, decayAve);
        // gain = 0.7 * 10^(level * (slope - 1)) above the knee
        return (level > knee) ? OUTPUT_LEVEL * std::pow(10.0f, level * (gainSlope - 1.0f)) : fixedGain;
    }
};

CAgc::CAgc()
    : m_Threshold(0)
    , m_Slope(0.0f)
    , m_Decay(0)
    , m_SampleRate(100.0f)
{
    // Usable before the first setter call: derived values and state for the
    // construction values.
    CalcDerived();
    ClearState();
}

void CAgc::SetAgcParams(int threshold, int slope, int decay)
{
    if (threshold == m_Threshold && static_cast<float>(slope) == m_Slope && decay == m_Decay)
        return;
    QMutexLocker lock(&m_Mutex);
    m_Threshold = threshold;
    m_Slope = static_cast<float>(slope);
    m_Decay = decay;
    CalcDerived();
}

void CAgc::SetSampleRate(float fs)
{
    // A rate that is not positive has no meaning for the time constants.
    if (fs == m_SampleRate || !(fs > 0.0f) || !std::isfinite(fs))
        return;
    QMutexLocker lock(&m_Mutex);
    m_SampleRate = fs;
    CalcDerived();
    ClearState();
}

void CAgc::CalcDerived()
{
    const double fs = m_SampleRate;
    m_Knee = static_cast<float>(m_Threshold) / 20.0f;
    m_GainSlope = m_Slope / 100.0f;
    // The same expression as the gain above the knee, so the characteristic
    // is continuous there.
    m_FixedGain = GainForLevel(m_Knee);
    m_AttackRiseAlpha = OnePoleAlpha(fs, 0.002);
    m_AttackFallAlpha = OnePoleAlpha(fs, 0.005);
    m_DecayRiseAlpha = OnePoleAlpha(fs, m_Decay * 0.001 * 0.3);
    m_DecayFallAlpha = OnePoleAlpha(fs, m_Decay * 0.001);
    m_DelayLen = RingLength(fs, 0.015, MAX_LEN - 1);
    // Rates above about 227 kHz would need a longer window than the buffer
    // holds: the window is then limited to the whole buffer.
    m_WindowLen = RingLength(fs, 0.018, MAX_LEN);
}

void CAgc::ClearState()
{
    std::fill(m_DelayLine, m_DelayLine + MAX_LEN, CplxSample{0.0f, 0.0f});
    std::fill(m_MagWindow, m_MagWindow + MAX_LEN, RESTART_MAGNITUDE);
    m_DelayIndex = 0;
    m_WindowIndex = 0;
    m_Peak = RESTART_MAGNITUDE;
    m_AttackAve = RESTART_AVERAGE;
    m_DecayAve = RESTART_AVERAGE;
}

inline float CAgc::GainForLevel(float level) const
{
    // gain = 0.7 * 10^(level * (slope - 1))
    return OUTPUT_LEVEL * std::pow(10.0f, level * (m_GainSlope - 1.0f));
}

CAgc::Tracker CAgc::MakeTracker()
{
    return Tracker{m_Knee, m_GainSlope, m_FixedGain,
                   m_AttackRiseAlpha, m_AttackFallAlpha, m_DecayRiseAlpha, m_DecayFallAlpha,
                   m_WindowLen, m_MagWindow, m_WindowIndex, m_Peak, m_AttackAve, m_DecayAve};
}

void CAgc::StoreTracker(const Tracker& tr)
{
    m_WindowIndex = tr.windowIndex;
    m_Peak = tr.peak;
    m_AttackAve = tr.attackAve;
    m_DecayAve = tr.decayAve;
}

int CAgc::Process(int n, const CplxSample* in, CplxSample* out)
{
    if (n <= 0)
        return 0;
    QMutexLocker lock(&m_Mutex);
    Tracker tr = MakeTracker();
    CplxSample* delayLine = m_DelayLine;
    const int delayLen = m_DelayLen;
    int delayIndex = m_DelayIndex;
    for (int i = 0; i < n; i++) {
        const CplxSample x = in[i];
        const CplxSample d = delayLine[delayIndex];
        delayLine[delayIndex] = x;
        if (++delayIndex >= delayLen)
            delayIndex = 0;

        // m = 0.5 * log10(|x|^2 / 32000^2 + 1e-16): -8 bels for silence
        const double power = static_cast<double>(x.re) * x.re + static_cast<double>(x.im) * x.im;
        const float m = static_cast<float>(0.5 * std::log10(power / FULL_SCALE_POWER + 1e-16));

        const float gain = tr.Step(m);
        out[i].re = d.re * gain;
        out[i].im = d.im * gain;
    }
    m_DelayIndex = delayIndex;
    StoreTracker(tr);
    return n;
}

int CAgc::Process(int n, const float* in, float* out)
{
    if (n <= 0)
        return 0;
    QMutexLocker lock(&m_Mutex);
    Tracker tr = MakeTracker();
    CplxSample* delayLine = m_DelayLine;
    const int delayLen = m_DelayLen;
    int delayIndex = m_DelayIndex;
    for (int i = 0; i < n; i++) {
        const float x = in[i];  // read before out[i] is written: in may be out
        const float d = delayLine[delayIndex].re;
        delayLine[delayIndex].re = x;
        if (++delayIndex >= delayLen)
            delayIndex = 0;

        // m = log10(|x| + 0.00032767) - log10(32000): about -7.99 bels for silence
        const float m = static_cast<float>(
            std::log10(std::fabs(static_cast<double>(x)) + 0.00032767) - LOG10_FULL_SCALE);

        out[i] = d * tr.Step(m);
    }
    m_DelayIndex = delayIndex;
    StoreTracker(tr);
    return n;
}
