#pragma once

#include <QMutex>
#include <QtGlobal>
#include <vector>

#include "dsp/cplxsample.h"

// On x86-64 the transform loops (and the spectrum product of the fast
// convolution) are also compiled for AVX2/FMA, and the variant is picked when
// the program loads. Builds that already target such a machine need no second
// copy, and the sanitizer build keeps only the baseline one so that the tests
// cover it too (the release tests run the AVX2 one on such a machine).
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__AVX2__) && !defined(HALVEX_ASAN)
#define HALVEX_SIMD_CLONES __attribute__((target_clones("arch=x86-64-v3", "default")))
#else
#define HALVEX_SIMD_CLONES
#endif

// In-place complex FFT of a power-of-two size (512..65536 points), plus the
// buffers and constants of the spectrum display built on it.
//
// Sign convention: Forward computes X[k] = sum x[j] e^{+i 2 pi j k / N},
// Inverse computes x[j] = sum X[k] e^{-i 2 pi j k / N}; neither is
// normalised, so Inverse(Forward(x)) = N x.
//
// Internally the transform runs on split arrays (all re, then all im) with
// radix-4 decimation-in-frequency stages, whose inner loops run over
// contiguous data and precomputed per-stage twiddles so the compiler can
// vectorise them. The split-array entry points are public for the fast
// convolution, which never needs the natural bin order: its forward transform
// leaves the bins bit-reversed and its inverse takes them that way.
class CFft {
public:
    CFft();
    virtual ~CFft();

    // size: points, limited to 512..65536 and rounded down to a power of two.
    // calDb: dB added to every spectrum level; ignored (0) when transmit.
    void Configure(int size, float calDb, bool transmit);

    // In-place transforms of N complex samples, re/im interleaved (2N floats).
    // The caller serialises calls (they use one scratch area of this object).
    void Forward(float* buf);
    void Inverse(float* buf);

    // Split-array transforms of N points in place. ForwardToBitReversed leaves
    // bin k at index BitReverse(k); InverseFromBitReversed expects that order
    // and returns the samples in natural order. Thread-safe for distinct data.
    void ForwardToBitReversed(float* re, float* im) const;
    void InverseFromBitReversed(float* re, float* im) const;
    // The same forward transform reading N interleaved samples from in.
    void ForwardToBitReversed(const CplxSample* in, float* re, float* im) const;
    // The inverse transform, bins in bit-reversed order, keeping only samples
    // N/2..N-1 (written interleaved to out, N/2 entries); re and im are
    // overwritten. The part of a circular convolution that overlap-save keeps.
    void InverseUpperHalf(float* re, float* im, CplxSample* out) const;

    int GetFFTSize() const { return m_FFTSize; }
    // Index at which ForwardToBitReversed leaves bin k (0 <= k < N).
    int BitReverse(int k) const { return m_BitRev[k]; }

    // Spectrum averaging (frames >= 1; values of 0 or less mean 1).
    void SetAveraging(int frames);
    void ResetAveraging();

    // Rate of the samples given to PutSpectrumData, Hz (> 0).
    void SetSampleRate(float fs);
    float GetSampleRate();

    // Windows and transforms one block of N samples (fewer are padded with
    // zeros, more are cut to N), adds its power to the running average and
    // sets the new-result flag.
    void PutSpectrumData(int n, const CplxSample* in);
    // A spectrum was computed and not yet turned into a line.
    bool HasNewResult();

    // Fills `points` bytes (1..8192; more are cut to 8192, 0 or fewer write
    // nothing) with the averaged spectrum between loHz and hiHz, relative to
    // the band centre: maxDb gives 0, minDb 255. A window beyond +-fs/2 or
    // with loHz >= hiHz gives zeros. Clears the new-result flag.
    void GetSpectrumLine(int points, float maxDb, float minDb, int loHz, int hiHz, quint8* out);
    // Mean level in dB of the bins between loHz and hiHz, or -100 for a window
    // beyond +-fs/2 or with loHz >= hiHz.
    double GetPassbandLevel(int loHz, int hiHz);

    // Level of level index i (bin (i - N/2) fs/N), dB; for inspection.
    float GetLevelDb(int i);

private:
    void PrepareTransform();
    void RunDif(float* re, float* im) const;
    void RunDit(float* re, float* im) const;
    // First bin of a window edge at hz (truncated toward zero), limited to 0..N-1.
    int EdgeBin(int hz) const;
    bool WindowOutside(int loHz, int hiHz) const;

    // configuration
    int m_FFTSize;           // N, points, power of two 512..65536
    int m_AllocSize;         // N the buffers were allocated for; 0 forces reallocation
    int m_Log2Size;          // log2(N)
    int m_Averaging;         // spectra averaged, >= 1
    float m_CalibrationDb;   // dB offset of every spectrum level
    float m_SampleRate;      // Hz, rate of the samples given to the spectrum
    float m_LevelOffset;     // bels, from the calibration and N
    float m_PowerFloor;      // power that reads -220 dB

    // spectrum state
    int m_FrameCount;        // spectra computed since the last reset
    int m_AverageCount;      // spectra in the current average, <= m_Averaging
    bool m_NewResult;        // a spectrum waits to be turned into a line
    int m_LastLowHz;         // frequency window of the last spectrum line, Hz
    int m_LastHighHz;
    int m_StartBin;          // bin range of that window
    int m_EndBin;
    int m_LastPoints;        // length of the last spectrum line

    // transform tables: for each radix-4 stage of span L (N, N/4, ... down to
    // 8 or 16) six arrays of L/4 floats: W^j, W^2j, W^3j (re, im) with
    // W = e^{+i 2 pi / L}; the span-4 and span-2 stages need no twiddles.
    std::vector<float> m_Twiddle;
    std::vector<int> m_StageSpan;     // L of each twiddled radix-4 stage, largest first
    std::vector<int> m_StageOffset;   // start of its twiddles in m_Twiddle
    std::vector<int> m_BitRev;        // N entries
    std::vector<float> m_SplitRe;     // N, scratch of Forward/Inverse
    std::vector<float> m_SplitIm;     // N

    // spectrum buffers
    std::vector<float> m_Window;      // N, Hann window scaled to a peak of 2
    std::vector<float> m_AvePower;    // N
    std::vector<float> m_Level;       // N, bels
    std::vector<float> m_PowerSum;    // N
    std::vector<float> m_Work;        // 2N, transform buffer of the spectrum
    std::vector<int> m_PointMap;      // 8192, bin-to-point table

    QMutex m_Mutex;                   // guards everything above
};
