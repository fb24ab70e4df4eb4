#pragma once

#include <QMutex>

#include "dsp/cplxsample.h"
#include "dsp/fft.h"

// Complex band-pass channel filter of 513 taps, applied by fast convolution
// (overlap-save with 1024-point transforms, 512 new samples per transform).
// The pass band runs from loCut + offset to hiCut + offset, in Hz relative to
// the centre of the I/Q band (negative frequencies below the centre). The
// taps are a Blackman-Nuttall windowed sinc, so the filter delays by 256
// samples. A redesign changes only the filter response: the overlap history
// runs on, so a retune takes effect without a gap.
class CFastFIR {
public:
    CFastFIR();
    virtual ~CFastFIR();

    // fs: Hz, > 0. Redesigns when it differs from the stored rate.
    void SetSampleRate(float fs);
    // Edges in Hz; the band must satisfy -fs/2 < loCut + offset < hiCut + offset
    // < fs/2, otherwise "Filter Parameter error" is logged and the previous
    // response stays. Redesigns only when the three values change.
    void SetBand(float loCut, float hiCut, float offset);

    // Filters n samples; returns the number written to out, a multiple of 512
    // (inputs that do not complete a 512-sample step wait for the next call).
    // out must hold n + 511 samples and must not overlap in.
    int Process(int n, const CplxSample* in, CplxSample* out);

    static constexpr int FFT_SIZE = 1024;
    static constexpr int NUM_TAPS = 513;
    static constexpr int STEP = FFT_SIZE - NUM_TAPS + 1;   // 512 new samples per transform

private:
    void Design();                        // with m_Mutex held
    void FilterBlock(CplxSample* out);    // one full work block -> STEP outputs

    // configuration
    float m_LowEdge;      // Hz, pass band edges with the offset applied
    float m_HighEdge;     // Hz
    float m_Offset;       // Hz, last offset given
    float m_SampleRate;   // Hz
    float m_Window[NUM_TAPS];                  // Blackman-Nuttall, peak 1 at tap 256
    alignas(64) float m_RespRe[FFT_SIZE];      // transform of the taps, bins in the
    alignas(64) float m_RespIm[FFT_SIZE];      // transform's bit-reversed order

    // state
    int m_InputPos;                            // next free place in the work block, 512..1023
    CplxSample m_WorkBlock[FFT_SIZE];          // the last 512 inputs of the previous step, then the new ones
    alignas(64) float m_BlockRe[FFT_SIZE];     // transform scratch
    alignas(64) float m_BlockIm[FFT_SIZE];

    QMutex m_Mutex;       // guards all of the above
    CFft m_Fft;           // 1024-point transform engine
};
