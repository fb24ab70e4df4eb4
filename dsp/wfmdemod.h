#pragma once

#include "dsp/cplxsample.h"

class CHalfBandFilter;

// Wideband (broadcast) FM demodulator: a phase-difference discriminator at the
// full I/Q rate, a chain of half-band decimators down to an audio rate of 8 to
// 16 kHz, then de-emphasis. Not thread-safe: the worker calls it under its lock.
class CWFmDemod
{
public:
    static constexpr int kMaxStages = 7;

    explicit CWFmDemod(float sampleRate);
    virtual ~CWFmDemod();
    CWFmDemod(const CWFmDemod&) = delete;
    CWFmDemod& operator=(const CWFmDemod&) = delete;

    // Rebuilds the decimation chain for an I/Q rate in Hz and returns the audio
    // rate. us selects the 75 us de-emphasis (true) or 50 us (false).
    float SetSampleRate(float sampleRate, bool us);

    // in: count samples at the input rate; out: room for count floats (used as
    // work space before decimation). Returns the audio samples written. The
    // chain decimates each call on its own, so blocks should hold a multiple
    // of 2^stages samples and at least 2^(stages-1) x 51.
    int Process(int count, const CplxSample* in, float* out);

    float GetOutputRate() const { return m_OutRate; }
    int GetStageCount() const { return m_StageCount; }
    float GetDeemphasisAlpha() const { return m_Alpha; }

private:
    void DeleteStages();

    // configuration
    float m_InRate;  // Hz, I/Q rate
    float m_OutRate; // Hz, audio rate after the chain
    float m_Alpha;   // de-emphasis coefficient, 0..1
    int m_StageCount;
    CHalfBandFilter* m_pStages[kMaxStages]; // processing order, owned; null past the count

    // state
    CplxSample m_Prev; // last input sample, carries the discriminator across calls
    float m_DeemphY;   // last de-emphasis output
};
