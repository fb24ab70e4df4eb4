#pragma once

#include "dsp/cplxsample.h"

class CHalfBandFilter;

// Wide AM demodulator: envelope of the I/Q stream, DC removed by a leaky
// integrator, then half-band decimators down to 8 to 32 kHz. Not thread-safe:
// the worker calls it under its lock.
class CWAmDemod
{
public:
    static constexpr int kMaxStages = 6;

    explicit CWAmDemod(float sampleRate);
    virtual ~CWAmDemod();
    CWAmDemod(const CWAmDemod&) = delete;
    CWAmDemod& operator=(const CWAmDemod&) = delete;

    // Rebuilds the decimation chain for an I/Q rate in Hz; returns the audio rate.
    float SetSampleRate(float sampleRate);

    // in: count samples; out: room for count floats. Returns the audio samples
    // written. Each call decimates on its own, so blocks should hold a multiple
    // of 2^stages samples and at least 2^(stages-1) x 47.
    int Process(int count, const CplxSample* in, float* out);

    float GetOutputRate() const { return m_OutRate; }
    int GetStageCount() const { return m_StageCount; }

private:
    void DeleteStages();

    // configuration
    float m_InRate;  // Hz
    float m_OutRate; // Hz
    int m_StageCount;
    CHalfBandFilter* m_pStages[kMaxStages]; // processing order, owned

    // state
    float m_DcState; // leaky integrator of the envelope, settles near 1000 x its mean
};
