#pragma once

#include <QMutex>
#include <QtGlobal>

#include "dsp/cplxsample.h"

// FIR filter of up to 130 taps with Kaiser-window low-pass and high-pass
// design, filtering real, complex and 16-bit samples. Consecutive blocks are
// filtered as one stream until the next design or SetTaps.
class CFirFilter
{
public:
    static constexpr int kMaxTaps = 130;

    CFirFilter();

    // Kaiser-window low-pass. taps 0 chooses the length from the attenuation
    // and the transition width (3..130); gain is the pass-band gain; stopDb the
    // stop-band attenuation in dB; passHz < stopHz, both below fs/2. Returns
    // the number of taps.
    int DesignLowPass(int taps, float gain, float stopDb, float passHz, float stopHz, float fs);
    // Kaiser-window high-pass (passHz above stopHz); automatic lengths are odd,
    // 3..129. Returns the number of taps.
    int DesignHighPass(int taps, float gain, float stopDb, float passHz, float stopHz, float fs);
    // Fixed tables for complex filtering: re through iTaps, im through qTaps.
    // n is limited to 130; n below 1 leaves a filter that outputs zeros.
    void SetTaps(int n, const float* iTaps, const float* qTaps, float fs);

    // All three return count. in and out may be the same buffer.
    int Process(int count, const float* in, float* out);
    int Process(int count, const CplxSample* in, CplxSample* out);
    // The sum is limited to -32768..32767, then truncated toward zero.
    int Process(int count, const qint16* in, qint16* out);

private:
    int Design(bool highPass, int taps, float gain, float stopDb, float passHz, float stopHz,
               float fs);

    // configuration
    float m_SampleRate;                  // Hz, rate of the last design
    int m_NumTaps;                       // 0..130
    float m_RealTaps[2 * kMaxTaps];      // h[0..n-1] twice in a row
    float m_ITaps[2 * kMaxTaps];         // taps for re of complex input, twice
    float m_QTaps[2 * kMaxTaps];         // taps for im of complex input, twice

    // state
    int m_Index;                         // newest sample in the histories, n-1..0
    float m_RealHistory[kMaxTaps];       // real and 16-bit filtering
    CplxSample m_CplxHistory[kMaxTaps];  // complex filtering
    QMutex m_Mutex;                      // a redesign never interleaves with a block
};
