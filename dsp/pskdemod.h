#pragma once

#include <QObject>
#include <QtGlobal>

#include "dsp/biquad.h"
#include "dsp/cplxsample.h"
#include "dsp/firfilter.h"

class CPskCharSink;

// BPSK31/BPSK63 decoder for the filtered, gain-controlled complex baseband:
// pulls the carrier to 0 Hz (within +-20 Hz), decimates to about 500 samples/s,
// recovers the symbol clock from the amplitude dips of the phase reversals,
// decides bits from the phase change between symbols and decodes Varicode.
// Characters go to the sink; the frequency-corrected signal, moved to a 700 Hz
// tone, is the audio output. Not thread-safe: the worker calls it under its lock.
class CPskDemod : public QObject
{
    Q_OBJECT

public:
    // Decimated samples one slice of Process handles; larger blocks are cut
    // into slices of at most this many decimated samples.
    static constexpr int kMaxDecimated = 128;
    static constexpr int kDecodeTableSize = 2048;

    // sink: receives the decoded characters, not owned, may be null.
    explicit CPskDemod(CPskCharSink* sink, QObject* parent = nullptr);

    // rate: input (and audio) rate in Hz; baud: 31.25 or 62.5; flag: unused.
    // Redesigns the filters and restarts the loops; the bit history and the
    // Varicode register carry over.
    void SetRates(float rate, float baud, int flag);

    // in: n samples at the input rate, overwritten (work space); out: n audio
    // samples at the same rate. Returns n.
    int Process(int n, CplxSample* in, float* out);

    // Varicode word without its final 1 bit -> character; 0 means none.
    static const quint8* DecodeTable();

    // For inspection.
    int GetDecimation() const { return m_Decimation; }
    float GetPskRate() const { return m_PskRate; }
    float GetQuality() const { return m_Quality; }
    quint16 GetBitHistory() const { return m_BitHistory; }
    // Frequency the carrier correction currently removes, Hz (positive: the
    // signal is moved down).
    float GetCorrectionHz() const;

private:
    void Configure(float rate, float baud, bool log);
    void ProcessSlice(int n, CplxSample* in, float* out);
    void FrequencyLoop(int k, const CplxSample* in);
    void DecideSymbol(CplxSample s);

    // configuration
    CPskCharSink* m_pSink; // not owned
    float m_InRate;        // Hz, input and audio rate
    int m_Decimation;      // g = input rate / PSK rate, >= 1
    float m_PskRate;       // Hz, about 500
    float m_Baud;          // 31.25 or 62.5
    float m_ToneCos;       // cos and sin of the 700 Hz step per input sample
    float m_ToneSin;
    CFirFilter m_DataFilter;  // low-pass, pass band baud/2, stop band baud
    CFirFilter m_LoopFilter;  // low-pass, pass band baud, stop band 2 baud
    CBiquad m_ClockFilter;    // band-pass at the baud rate, Q 150

    // state: carrier correction and audio tone (per input sample)
    int m_DecimCount;   // 0..g-1
    float m_NcoPhase;   // rad, -2pi..2pi
    float m_NcoStep;    // rad per input sample, |step| <= 2pi 20 / rate
    float m_ToneRe;     // tone oscillator, magnitude near sqrt(0.95)
    float m_ToneIm;
    float m_LevelAvg;   // A: average magnitude at the decimated rate

    // state: frequency loop (Hz-like units)
    float m_CoarseErr;  // E
    float m_FineErr;    // F
    float m_Integral;   // I, -20..20
    CplxSample m_LoopP1; // the two previous loop-filtered samples
    CplxSample m_LoopP2;

    // state: symbol clock and decisions
    float m_PrevMag;
    float m_PrevSlope;
    CplxSample m_PrevItem;   // the last data-filtered sample
    CplxSample m_PrevSymbol; // the last decided symbol
    float m_Quality;         // Q: average |dot product| of successive symbols
    quint16 m_BitHistory;    // H: last 16 bits, newest in bit 0
    quint16 m_VaricodeReg;   // R: bits since the last character gap

    // work buffers for one slice
    CplxSample m_LoopBuf[kMaxDecimated];
    float m_Mag[kMaxDecimated];
};
