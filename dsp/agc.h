#pragma once

#include <QMutex>

#include "dsp/cplxsample.h"

// Look-ahead automatic gain control on a logarithmic amplitude scale.
//
// Levels are in bels of amplitude, L = log10(|x| / 32000): 0 is a magnitude of
// 32000 and -1 is 20 dB below it. The peak magnitude over a sliding window of
// 18 ms is smoothed by a fast attack average and a slower decay average; the
// larger of the two sets the gain through a knee-and-slope characteristic, and
// the gain is applied to the input delayed by 15 ms, so the gain has already
// come down when a strong signal edge reaches the output.
//
// Below the knee the gain is fixed; above it the output rises by slope/100 dB
// per dB of input (slope 0 holds the output at 0.7 * 32000 = 22400).
class CAgc
{
public:
    // Entries of the delay line and of the magnitude window. Sample rates whose
    // 15 ms delay or 18 ms window would not fit get 4095 and 4096 entries.
    static constexpr int MAX_LEN = 4096;

    CAgc();
    virtual ~CAgc() = default;

    // threshold: knee in dB relative to a magnitude of 32000 (e.g. -160..0);
    // slope: output dB per 100 dB of input above the knee, in percent (0..100);
    // decay: release time in ms (0 = instant). Keeps the signal state.
    void SetAgcParams(int threshold, int slope, int decay);
    // fs: sample rate in Hz (> 0). A new rate restarts the signal state.
    void SetSampleRate(float fs);

    // Complex variant; in and out must be different buffers. Returns n.
    int Process(int n, const CplxSample* in, CplxSample* out);
    // Real variant; may work in place (in == out). Returns n.
    int Process(int n, const float* in, float* out);

private:
    void CalcDerived();
    void ClearState();
    // Gain for the current level, from the smoothed peak (bels).
    inline float GainForLevel(float level) const;
    struct Tracker;
    Tracker MakeTracker();
    void StoreTracker(const Tracker& tr);

    // configuration
    int m_Threshold;        // knee, dB (0 at construction)
    float m_Slope;          // slope above the knee, percent (0 at construction)
    int m_Decay;            // decay time, ms (0 at construction)
    float m_SampleRate;     // Hz (100 at construction)
    float m_Knee;           // threshold / 20, bels
    float m_GainSlope;      // slope / 100
    float m_FixedGain;      // gain below the knee
    float m_AttackRiseAlpha;  // 2 ms
    float m_AttackFallAlpha;  // 5 ms
    float m_DecayRiseAlpha;   // 0.3 * decay time
    float m_DecayFallAlpha;   // decay time
    int m_DelayLen;         // samples, 1..MAX_LEN-1 (15 ms)
    int m_WindowLen;        // samples, 1..MAX_LEN (18 ms)

    // state
    float m_AttackAve;      // bels
    float m_DecayAve;       // bels
    float m_Peak;           // bels, maximum of the magnitude window
    int m_DelayIndex;
    int m_WindowIndex;
    CplxSample m_DelayLine[MAX_LEN];  // real variant uses the re parts only
    float m_MagWindow[MAX_LEN];       // bels

    QMutex m_Mutex;
};
